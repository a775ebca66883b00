// Takes whose recording was killed before its first picture: set aside at launch, never listed as
// takes that can't be opened, what can be kept kept, and the person told once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/pictureless.h"
#include "app/shell/take_hold.h"
#include "app/shell/take_recovery.h"
#include "app/shell/takes.h"
#include "base/process.h"
#include "base/testing/fragmented_movie.h"
#include "base/testing/temp_folder.h"
#include "capture/pointer_journal.h"

namespace fs = std::filesystem;
using namespace quillora::takes;

namespace {

base::Result<fs::path> path_ffmpeg() {
    auto found = base::process::find_program("ffmpeg");
    if (!found) return base::fail("There is no ffmpeg on PATH.");
    return *found;
}

// What a recording killed before its first picture leaves: its empty picture, the pointer's
// working file and the lock its process held.
void killed_before_a_picture(const fs::path& take) {
    fs::create_directories(take);
    test_support::write_text(take / "screen.mov", "");
    test_support::write_text(take / std::string(quillora_capture::pointer_journal::file_name), "");
    test_support::write_text(take / ".recording.lock", "");
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
    std::ranges::sort(out);
    return out;
}

}  // namespace

// At launch: a folder with nothing to keep goes; one with its sound, or with a file someone put
// in it, stays as a folder but is no take; the person is told each once.
TEST(Pictureless, ATakeKilledBeforeItsFirstPictureIsSetAsideWithWhatCanBeKept) {
    struct Case {
        const char* what;
        std::string extra;                // a file beside the recording's own, with this content
        std::string extra_name;
        std::vector<std::string> stays;   // the folder's names afterwards; none: the folder went
        std::string told;                 // what the note ends with
    } cases[] = {
        {"nothing but the recording's own files", "", "", {}, "so nothing of it could be kept: its folder was removed."},
        {"an empty sound", "", "sound.mov", {}, "its folder was removed."},
        {"its sound", "a sound", "sound.mov", {"sound.mov"}, "its sound is kept in its folder as \"sound.mov\"."},
        {"a file put in it", "mine", "notes.txt", {"notes.txt"}, "its folder keeps the files that were put in it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempFolder lib;
        const fs::path take = lib / "2026-01-01 10.00.00";
        killed_before_a_picture(take);
        if (!c.extra_name.empty()) test_support::write_text(take / c.extra_name, c.extra);
        const fs::path notes = lib / "notes";

        EXPECT_EQ(pictureless::set_aside_empty(lib.path, notes), 1u);
        EXPECT_TRUE(list(lib.path).empty()) << "no take that can't be opened is listed";
        if (c.stays.empty()) {
            EXPECT_FALSE(fs::exists(take));
        } else {
            ASSERT_TRUE(fs::is_directory(take));
            EXPECT_EQ(names_in(take), c.stays);
        }
        auto told = pictureless::claim_notes(notes);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].starts_with("The recording 2026-01-01 10.00.00 was stopped before its first picture")) << told[0];
        EXPECT_TRUE(told[0].ends_with(c.told)) << told[0];
        EXPECT_TRUE(pictureless::claim_notes(notes).empty()) << "told once";
        EXPECT_EQ(pictureless::set_aside_empty(lib.path, notes), 0u);
        EXPECT_TRUE(pictureless::claim_notes(notes).empty());
    }
}

// What has a picture, a project, or a living recorder stays a take, untouched.
TEST(Pictureless, ATakeWithAPictureAProjectOrARecorderStays) {
    test_support::TempFolder lib;
    const fs::path recorded = lib / "recorded", with_project = lib / "with project", being = lib / "being recorded";
    fs::create_directories(recorded);
    ASSERT_TRUE(test_support::fragmented_movie(recorded / "screen.mov", "320x240"));
    killed_before_a_picture(with_project);
    test_support::write_text(with_project / "project.json", "{}");
    killed_before_a_picture(being);
    auto held = hold_take(being);
    ASSERT_TRUE(held) << held.error().text;

    EXPECT_EQ(pictureless::set_aside_empty(lib.path, lib / "notes"), 0u);
    for (const auto& take : {recorded, with_project, being}) EXPECT_TRUE(fs::exists(take / "screen.mov")) << take;
    EXPECT_TRUE(pictureless::claim_notes(lib / "notes").empty());
    release_take(being, std::move(*held));
    EXPECT_EQ(pictureless::set_aside_empty(lib.path, lib / "notes"), 1u) << "its recorder ended";
}

// A header with no fragment after it is found by ffmpeg to hold no video: the pass over the
// leftovers sets it aside, even one an earlier launch remembered as unreadable, and tells once.
TEST(Pictureless, AHeaderWithoutAPictureIsSetAsideByTheLeftoversPass) {
    if (!path_ffmpeg()) {
        GTEST_SKIP() << "There is no ffmpeg on PATH.";
    }
    for (const bool remembered : {false, true}) {
        SCOPED_TRACE(remembered ? "remembered by an earlier launch" : "found now");
        test_support::TempFolder lib;
        const fs::path take = lib / "2026-01-01 10.00.00";
        killed_before_a_picture(take);
        ASSERT_TRUE(test_support::header_only_movie(take / "screen.mov"));
        ASSERT_GT(fs::file_size(take / "screen.mov"), 0u);
        const fs::path failures = lib / "failures", notes = lib / "notes";
        if (remembered) EXPECT_EQ(recover_leftovers(lib.path, path_ffmpeg, failures), 0u);
        ASSERT_TRUE(fs::exists(take / "screen.mov"));

        EXPECT_EQ(recover_leftovers(lib.path, path_ffmpeg, failures, probe_time_limit, notes), 0u);
        EXPECT_FALSE(fs::exists(take));
        EXPECT_TRUE(list(lib.path).empty());
        EXPECT_EQ(pictureless::claim_notes(notes).size(), 1u);
        EXPECT_TRUE(test_support::read_text(failures).empty()) << "nothing is left to try again";
    }
}

// A recording killed before its picture's first fragment, beside the sound it did record (one
// track, or the microphone's and the computer's): the sound is never taken into the recording
// without a picture; the folder stays with it, and the person is told it was kept.
TEST(Pictureless, AHeaderWithoutAPictureKeepsTheSoundRecordedBesideIt) {
    if (!path_ffmpeg()) {
        GTEST_SKIP() << "There is no ffmpeg on PATH.";
    }
    struct Case {
        const char* what;
        double seconds;
        int tracks;
    } cases[] = {{"3 s of one track", 3, 1}, {"2 s of two tracks", 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempFolder lib;
        const fs::path take = lib / "2026-01-01 10.00.00";
        killed_before_a_picture(take);
        ASSERT_TRUE(test_support::header_only_movie(take / "screen.mov"));
        ASSERT_TRUE(test_support::sound_movie(take / "sound.mov", c.seconds, c.tracks));
        const std::string sound = test_support::read_text(take / "sound.mov");
        const fs::path notes = lib / "notes";

        EXPECT_EQ(recover_leftovers(lib.path, path_ffmpeg, lib / "failures", probe_time_limit, notes), 0u);
        ASSERT_TRUE(fs::is_directory(take));
        EXPECT_EQ(names_in(take), std::vector<std::string>{"sound.mov"});
        EXPECT_EQ(test_support::read_text(take / "sound.mov"), sound) << "the sound is kept as it was recorded";
        EXPECT_TRUE(list(lib.path).empty());
        auto told = pictureless::claim_notes(notes);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].ends_with("its sound is kept in its folder as \"sound.mov\".")) << told[0];
    }
}
