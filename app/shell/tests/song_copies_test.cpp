// Copies of songs removed from a take: gone at the next launch once no song of the take uses them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/song_copies.h"
#include "app/shell/take_recovery.h"
#include "base/testing/temp_folder.h"
#include "core/project.h"

namespace fs = std::filesystem;
using namespace quillora::takes;
using quillora_core::project::Project;

namespace {

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
    std::ranges::sort(out);
    return out;
}

base::Result<fs::path> no_ffmpeg() { return base::fail("There is no ffmpeg here."); }

}  // namespace

TEST(SongCopies, NamesOfTheEditorsCopies) {
    struct Case {
        const char* name;
        bool copy;
    } cases[] = {{"music-1765960000000.mp3", true}, {"music-1.m4a", true},  {"music-1.bin", true},
                 {"music.mp3", false},               {"music-.mp3", false}, {"music-12", false},
                 {"music-12.", false},               {"music-1a.mp3", false}, {"music-1.MP3", false},
                 {"background-1.png", false},        {"Music-1.mp3", false}};
    for (const auto& c : cases) EXPECT_EQ(song_copies::is_copy(c.name), c.copy) << c.name;
}

// At the next launch's pass over the takes: a copy no song uses goes; the songs' own copies, a
// copy added since the pass began, files the person put in, and every file of a take whose
// project can't be read stay.
TEST(SongCopies, ALaunchRemovesTheCopiesNoSongUses) {
    test_support::TempFolder lib;
    const fs::path take = lib / "Demo", unreadable = lib / "Broken";
    Project p = Project::create(320, 240, {}, 20);
    p.music = {{"music-1000.mp3", "Kept", 2, 8, 0, 1, 0}};
    fs::create_directories(take);
    ASSERT_TRUE(p.save(take / "project.json"));
    test_support::write_text(take / "screen.mov", "a movie");
    fs::create_directories(unreadable);
    test_support::write_text(unreadable / "project.json", "{\"duration\": ");
    test_support::write_text(unreadable / "screen.mov", "a movie");
    const auto earlier = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const fs::path& dir : {take, unreadable})
        for (const char* name : {"music-1000.mp3", "music-2000.mp3", "music-3000.mp3", "music.mp3"}) {
            test_support::write_text(dir / name, "a tune");
            fs::last_write_time(dir / name, earlier);
        }
    // Being added as the pass runs.
    fs::last_write_time(take / "music-3000.mp3", fs::file_time_type::clock::now() + std::chrono::hours(1));

    EXPECT_EQ(recover_leftovers(lib.path, no_ffmpeg, lib / "failures"), 0u);
    EXPECT_EQ(names_in(take), (std::vector<std::string>{"music-1000.mp3", "music-3000.mp3", "music.mp3",
                                                        "project.json", "screen.mov"}));
    EXPECT_EQ(names_in(unreadable), (std::vector<std::string>{"music-1000.mp3", "music-2000.mp3", "music-3000.mp3",
                                                              "music.mp3", "project.json", "screen.mov"}));
}
