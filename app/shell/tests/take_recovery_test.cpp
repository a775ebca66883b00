// Takes whose recording process was killed: the project is made from what the folder holds,
// after launch and when the take is opened; empty take folders and killed compactions' and
// mixes' copies go, and nothing else. A take a living process holds is left alone, and a
// recording ffmpeg can't read is tried once until it changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "app/shell/recovered_sound.h"
#include "app/shell/take_hold.h"
#include "app/shell/take_recovery.h"
#include "app/shell/takes.h"
#include "base/process.h"
#include "base/testing/fragmented_movie.h"
#include "base/testing/temp_folder.h"
#include "base/working_files.h"
#include "capture/pointer_journal.h"
#include "core/events.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillora_core::project::Project;

namespace {

base::Result<fs::path> path_ffmpeg() {
    auto found = base::process::find_program("ffmpeg");
    if (!found) return base::fail("There is no ffmpeg on PATH.");
    return *found;
}

// A recording as the capture engine writes it, its ffmpeg killed mid-way: fragments up to the
// last whole one. The kill comes once a second or more is on disk.
void killed_recording(const fs::path& movie) {
    base::process::Command c;
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-re", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30",
              "-c:v", "libx264", "-tune", "zerolatency", "-g", "15", "-movflags",
              "+frag_keyframe+empty_moov+default_base_moof", "-flush_packets", "1", movie.string()};
    auto running = base::process::spawn(c);
    ASSERT_TRUE(running) << running.error().text;
    const auto limit = std::chrono::steady_clock::now() + 60s;
    std::error_code ec;
    while (std::chrono::steady_clock::now() < limit && !(fs::file_size(movie, ec) > 20'000 && !ec))
        std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(1500ms);
    base::process::kill(*running);
    (void)base::process::wait(*running);
}

// Three seconds of a tone, as the sound's recorder writes one.
void sound_file(const fs::path& file) {
    base::process::Command c;
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=frequency=500:duration=3", "-c:a", "aac",
              file.string()};
    auto made = base::process::run(c);
    ASSERT_TRUE(made && made->ok()) << (made ? made->error : made.error().text);
}

bool has_sound(const fs::path& movie) {
    base::process::Command c;
    c.argv = {"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries", "stream=index", "-of", "csv=p=0",
              movie.string()};
    auto probed = base::process::run(c);
    return probed && probed->ok() && !probed->output.empty();
}

}  // namespace

// A killed take whose sound can't be taken in opens without it, keeps "sound.mov" and says why
// once; until that was told, a later launch tries again.
TEST(TakeRecovery, ASoundThatCantBeTakenInIsToldAndTriedAgainUntilTold) {
    test_support::TempFolder scratch;
    killed_recording(scratch / "screen.mov");
    struct Case {
        const char* what;
        bool told;  // before the next launch
    };
    for (const Case c : {Case{"untold: taken in at the next launch", false}, Case{"told: left beside the picture", true}}) {
        SCOPED_TRACE(c.what);
        test_support::TempFolder lib;
        const fs::path take = lib / "2026-01-01 10.00.00";
        fs::create_directories(take);
        fs::copy_file(scratch / "screen.mov", take / "screen.mov");
        test_support::write_text(take / "sound.mov", "cut off before its first fragment");

        auto recovered = quillora::takes::recover(take, path_ffmpeg);
        ASSERT_TRUE(recovered && *recovered) << (recovered ? "held" : recovered.error().text);
        EXPECT_TRUE(fs::exists(take / "sound.mov"));
        EXPECT_FALSE(has_sound(take / "screen.mov"));
        if (c.told) {
            auto note = quillora::takes::claim_sound_note(take);
            ASSERT_TRUE(note);
            EXPECT_TRUE(note->starts_with("The recording was recovered without its sound: ")) << *note;
            EXPECT_TRUE(note->ends_with(" The sound stays beside it in the take's folder as \"sound.mov\".")) << *note;
            EXPECT_EQ(quillora::takes::claim_sound_note(take), std::nullopt) << "told once";
        }

        // The sound's file can be read now (it was still being written, say).
        sound_file(take / "sound.mov");
        EXPECT_EQ(quillora::takes::recover_leftovers(lib.path, path_ffmpeg, lib / "failures"), 0u);
        EXPECT_EQ(has_sound(take / "screen.mov"), !c.told);
        EXPECT_EQ(fs::exists(take / "sound.mov"), c.told);
        EXPECT_EQ(quillora::takes::claim_sound_note(take), std::nullopt);
    }
}

// The pointer a killed recording wrote as it went becomes its log, as a Stop would have made it,
// and its kept range starts after the pointer's first movement as a finished recording's does.
TEST(TakeRecovery, AKilledRecordingsPointerBecomesItsLog) {
    namespace pointer = quillora_capture::pointer;
    namespace journal = quillora_capture::pointer_journal;
    test_support::TempFolder lib;
    const fs::path take = lib / "2026-01-01 10.00.00";
    fs::create_directories(take);
    ASSERT_TRUE(test_support::fragmented_movie(take / "screen.mov", "320x240"));
    const pointer::Instant s = std::chrono::steady_clock::now();
    const pointer::Rect rect{100, 50, 320, 240};
    pointer::Raw raw;
    // From the record button to the content for 1.2 s, then a click at 3 s.
    for (int i = 0; i <= 120; ++i) raw.samples.push_back({s + i * 10ms, 100.0 + i, 60});
    raw.clicks.push_back({s + 3s, 220, 60, quillora_core::events::Button::Left});
    auto written = journal::open(take, rect, true);
    ASSERT_TRUE(written);
    journal::video_start(*written, s);
    journal::hand_over(*written, raw);
    ASSERT_TRUE(journal::write_out(*written));
    written.reset();

    EXPECT_EQ(quillora::takes::recover_leftovers(lib.path, path_ffmpeg, lib / "failures"), 1u);
    EXPECT_FALSE(fs::exists(take / journal::file_name));
    auto log = quillora_core::events::load(take / "events.json");
    ASSERT_TRUE(log) << log.error().text;
    EXPECT_EQ(*log, pointer::event_log(rect, raw, s));
    auto project = Project::load(take / "project.json");
    ASSERT_TRUE(project);
    ASSERT_EQ(project->removed.size(), 1u);
    EXPECT_DOUBLE_EQ(project->removed[0].first, 0);
    EXPECT_NEAR(project->removed[0].second, 1.2, 1e-6);
    EXPECT_EQ(project->zooms.size(), 1u) << "the click makes its zoom";
}

// A log that doesn't read (cut short, or refused for its size) is made again from the pointer's
// working file, which goes only once the log made from it reads back.
TEST(TakeRecovery, AnUnreadableLogIsMadeAgainFromTheWorkingFile) {
    namespace pointer = quillora_capture::pointer;
    namespace journal = quillora_capture::pointer_journal;
    test_support::TempFolder lib;
    const fs::path take = lib / "2026-01-01 10.00.00";
    fs::create_directories(take);
    ASSERT_TRUE(test_support::fragmented_movie(take / "screen.mov", "320x240"));
    const pointer::Instant s = std::chrono::steady_clock::now();
    const pointer::Rect rect{0, 0, 320, 240};
    pointer::Raw raw;
    for (int i = 0; i <= 100; ++i) raw.samples.push_back({s + i * 10ms, 10.0 + i, 60});
    raw.clicks.push_back({s + 500ms, 60, 60, quillora_core::events::Button::Left});
    auto written = journal::open(take, rect, false);
    ASSERT_TRUE(written);
    journal::video_start(*written, s);
    journal::hand_over(*written, raw);
    ASSERT_TRUE(journal::write_out(*written));
    written.reset();
    test_support::write_text(take / "events.json", "{\"cursor\":[{\"t\":0,\"x\":0.1");

    EXPECT_EQ(quillora::takes::recover_leftovers(lib.path, path_ffmpeg, lib / "failures"), 1u);
    auto log = quillora_core::events::load(take / "events.json");
    ASSERT_TRUE(log) << log.error().text;
    EXPECT_EQ(*log, pointer::event_log(rect, raw, s));
    EXPECT_FALSE(fs::exists(take / journal::file_name));
}

TEST(TakeRecovery, AKilledRecordingGetsItsProjectFromItsFiles) {
    test_support::TempFolder lib;
    const fs::path with_log = lib / "2026-01-01 10.00.00";
    const fs::path without_log = lib / "2026-01-01 11.00.00";
    fs::create_directories(with_log);
    fs::create_directories(without_log);
    killed_recording(with_log / "screen.mov");
    fs::copy_file(with_log / "screen.mov", without_log / "screen.mov");
    quillora_core::events::EventLog log;
    log.clicks.push_back({0.5, 0.5f, 0.5f});
    ASSERT_TRUE(quillora_core::events::save(log, with_log / "events.json"));
    // An assistant's countdown that never started, a killed compaction's copy and a save killed
    // while it gathered the fragments.
    fs::create_directories(lib / "2026-01-01 12.00.00");
    // A recording killed before its first frame, its pointer's working file begun.
    fs::create_directories(lib / "2026-01-01 12.30.00");
    test_support::write_text(lib / "2026-01-01 12.30.00" / quillora_capture::pointer_journal::file_name,
                             "quillora-pointer 1 0 0 320 240 0\n");
    test_support::write_text(with_log / ".compacting.mov", "half a copy");
    test_support::write_text(without_log / ".indexing.mov", "half an index");

    quillora::takes::tidy(lib.path);
    EXPECT_FALSE(fs::exists(lib / "2026-01-01 12.00.00")) << "its name is free again";
    EXPECT_FALSE(fs::exists(lib / "2026-01-01 12.30.00"));
    EXPECT_FALSE(fs::exists(with_log / ".compacting.mov"));
    EXPECT_FALSE(fs::exists(without_log / ".indexing.mov"));
    EXPECT_TRUE(fs::exists(with_log / "screen.mov"));
    EXPECT_FALSE(fs::exists(with_log / "project.json")) << "tidying runs no program";

    EXPECT_EQ(quillora::takes::recover_leftovers(lib.path, path_ffmpeg, lib / "failures"), 2u);
    EXPECT_FALSE(fs::exists(with_log / ".recording.lock")) << "the hold of the recovery is let go";
    EXPECT_FALSE(fs::exists(lib / "failures")) << "nothing failed";

    auto listed = quillora::takes::list(lib.path);
    ASSERT_EQ(listed.size(), 2u);
    for (const auto& take : listed) {
        ASSERT_TRUE(take.project) << take.name;
        EXPECT_GE(take.project->duration, 0.9) << take.name;
        EXPECT_EQ(take.project->width, 320u);
        EXPECT_EQ(take.project->height, 240u);
        EXPECT_GT(take.size, 0u);
    }
    auto with = Project::load(with_log / "project.json");
    auto without = Project::load(without_log / "project.json");
    ASSERT_TRUE(with && without);
    EXPECT_EQ(with->zooms.size(), 1u) << "the click of the pointer log makes its zoom";
    EXPECT_TRUE(without->zooms.empty());
}

// Killed half way through writing a fragment: the index reaches beyond the frames on disk, and
// the take lasts as long as the frames, so its end shows no picture that isn't there.
TEST(TakeRecovery, ARecordingCutInsideAFragmentLastsAsLongAsItsFrames) {
    test_support::TempFolder lib, scratch;
    const fs::path whole = scratch / "whole.mov", take = lib / "2026-01-01 10.00.00";
    ASSERT_TRUE(test_support::fragmented_movie(whole, "320x240"));
    fs::create_directories(take);
    fs::copy_file(whole, take / "screen.mov");
    fs::resize_file(take / "screen.mov", fs::file_size(whole) * 93 / 100);

    EXPECT_EQ(quillora::takes::recover_leftovers(lib.path, path_ffmpeg, lib / "failures"), 1u);
    auto project = Project::load(take / "project.json");
    ASSERT_TRUE(project);
    EXPECT_GT(project->duration, 4.0);
    EXPECT_LT(project->duration, 5.8) << "the index's claim of the lost frames is not taken";
}

TEST(TakeRecovery, AProjectThatIsThereIsNeverReplaced) {
    test_support::TempFolder take;
    test_support::write_text(take / "screen.mov", "not read");
    Project kept;
    kept.duration = 42;
    ASSERT_TRUE(kept.save(take / "project.json"));
    int asked = 0;
    auto made = quillora::takes::recover(take.path, [&] {
        ++asked;
        return path_ffmpeg();
    });
    ASSERT_TRUE(made && *made) << (made ? "none" : made.error().text);
    EXPECT_EQ((*made)->duration, 42);
    EXPECT_EQ(asked, 0);
}

// The preview's copy of a recording that a killed window was writing, and one an earlier version
// kept in the take: both go at launch; one a living process writes stays.
TEST(TakeRecovery, PreviewCopiesInTheTakeGoAtLaunch) {
    test_support::TempFolder lib;
    for (const char* take : {"killed", "old", "writing"}) {
        fs::create_directories(lib / take);
        test_support::write_text(lib / take / "screen.mov", "x");
        Project p;
        p.duration = 1;
        ASSERT_TRUE(p.save(lib / take / "project.json"));
    }
    test_support::write_text(lib / "killed" / ".previewing.mov", "half a copy");
    test_support::write_text(lib / "old" / ".preview.mov", "a whole copy");
    auto held = base::working_files::hold(lib / "writing" / ".previewing.mov");
    ASSERT_TRUE(held);
    quillora::takes::tidy(lib.path);
    EXPECT_FALSE(fs::exists(lib / "killed" / ".previewing.mov"));
    EXPECT_FALSE(fs::exists(lib / "old" / ".preview.mov"));
    EXPECT_TRUE(fs::exists(lib / "writing" / ".previewing.mov"));
    for (const char* take : {"killed", "old", "writing"}) EXPECT_TRUE(fs::exists(lib / take / "screen.mov")) << take;
}

TEST(TakeRecovery, ARunningCompactionsCopyStays) {
    test_support::TempFolder lib;
    fs::create_directories(lib / "T");
    test_support::write_text(lib / "T" / "screen.mov", "x");
    Project p;
    p.duration = 1;
    ASSERT_TRUE(p.save(lib / "T" / "project.json"));
    auto held = base::working_files::hold(lib / "T" / ".compacting.mov");
    ASSERT_TRUE(held);
    auto gathering = base::working_files::hold(lib / "T" / ".indexing.mov");
    ASSERT_TRUE(gathering);
    quillora::takes::tidy(lib.path);
    EXPECT_TRUE(fs::exists(lib / "T" / ".compacting.mov"));
    EXPECT_TRUE(fs::exists(lib / "T" / ".indexing.mov"));
}

namespace {

// Another process holding a take as a recorder does, until it dies.
struct Holder {
    base::process::Child child;

    explicit Holder(const fs::path& dir) {
        base::process::Command c{{"flock", "-x", (dir / ".recording.lock").string(), "sleep", "600"}};
        c.output = c.error = base::process::Out::Null;
        c.own_group = true;  // the kill reaches the sleep, which holds the lock too
        auto spawned = base::process::spawn(c);
        EXPECT_TRUE(spawned) << spawned.error().text;
        if (spawned) child = std::move(*spawned);
    }
    void die() {
        base::process::kill(child);
        (void)base::process::wait(child);
    }
    ~Holder() {
        if (!base::process::ended(child)) die();
    }
};

// An ffmpeg that writes a line to "runs" beside it at every run.
fs::path counting_ffmpeg(const fs::path& folder) {
    auto real = path_ffmpeg();
    EXPECT_TRUE(real) << real.error().text;
    const fs::path script = folder / "ffmpeg";
    test_support::write_text(script, "#!/bin/sh\necho run >> '" + (folder / "runs").string() + "'\nexec '" +
                                         real.value_or("ffmpeg").string() + "' \"$@\"\n");
    fs::permissions(script, fs::perms::owner_all);
    return script;
}

size_t lines_of(const fs::path& file) {
    auto text = test_support::read_text(file);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}


enum class Plant { File, Link, MissingLink, Pipe, Folder, Sparse };

// A killed recording with separately recorded sound, as recovery finds it.
void killed_take_with_sound(const fs::path& dir) {
    fs::create_directories(dir);
    for (auto args : {std::vector<std::string>{"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1", "-c:v",
                                               "mpeg4", (dir / "screen.mov").string()},
                      std::vector<std::string>{"-f", "lavfi", "-i", "sine=f=440:sample_rate=48000:duration=1", "-c:a",
                                               "pcm_s16le", (dir / "sound.mov").string()}}) {
        base::process::Command c;
        c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y"};
        c.argv.insert(c.argv.end(), args.begin(), args.end());
        auto done = base::process::run(c);
        ASSERT_TRUE(done && done->ok()) << (done ? done->error : done.error().text);
    }
}

}  // namespace

TEST(TakeRecovery, ATakeALivingProcessHoldsIsLeftAlone) {
    using namespace quillora::takes;
    test_support::TempFolder lib;
    const fs::path take = lib / "2026-01-01 10.00.00";
    const fs::path starting = lib / "2026-01-01 11.00.00";  // no frame written yet
    fs::create_directories(take);
    fs::create_directories(starting);
    test_support::write_text(take / "screen.mov", "half a recording");
    test_support::write_text(take / "sound.mov", "half a sound");
    Holder recorder(take), starter(starting);
    ASSERT_TRUE(test_support::eventually([&] { return take_held(take) && take_held(starting); }));

    int asked = 0;
    FindFfmpeg counted = [&] {
        ++asked;
        return path_ffmpeg();
    };
    auto opened = recover(take, counted);
    ASSERT_TRUE(opened) << opened.error().text;
    EXPECT_FALSE(*opened) << "a take being recorded waits";
    EXPECT_EQ(recover_leftovers(lib.path, counted, lib / "failures"), 0u);
    EXPECT_EQ(asked, 1) << "only the pass looked for ffmpeg; nothing was tried";
    tidy(lib.path);
    EXPECT_TRUE(fs::exists(starting)) << "a recording about to write its first frame keeps its folder";
    EXPECT_FALSE(fs::exists(take / "project.json"));
    EXPECT_EQ(test_support::read_text(take / "sound.mov"), "half a sound");
    auto listed = list(lib.path);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_TRUE(listed[0].being_written);

    // A killed recorder's lock goes with it: its take is a leftover like any other.
    recorder.die();
    starter.die();
    // The lock goes once the whole process group has gone, a moment after its leader.
    EXPECT_TRUE(test_support::eventually([&] { return !take_held(take) && !take_held(starting); }));
    EXPECT_FALSE(list(lib.path)[0].being_written);
    tidy(lib.path);
    EXPECT_FALSE(fs::exists(starting)) << "it held nothing but the lock";
    auto recovered = recover(take, counted);
    EXPECT_FALSE(recovered) << "the take was tried: its recording is no video";
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(fs::exists(take / ".recording.lock"));
}

TEST(TakeRecovery, ARecordingFfmpegCantReadIsTriedOnceUntilItChanges) {
    using namespace quillora::takes;
    test_support::TempFolder lib, tools;
    const fs::path ffmpeg = counting_ffmpeg(tools.path);
    const FindFfmpeg find = [&]() -> base::Result<fs::path> { return ffmpeg; };
    const fs::path failures = tools / "failures";
    // A recording killed before its first fragment, and two that are no video at all.
    for (auto [name, bytes] : {std::pair{"A", ""}, {"B", "junk"}, {"C", "more junk"}}) {
        fs::create_directories(lib / name);
        test_support::write_text(lib / name / "screen.mov", bytes);
    }
    EXPECT_EQ(recover_leftovers(lib.path, find, failures), 0u);
    EXPECT_EQ(lines_of(tools / "runs"), 3u);
    EXPECT_EQ(lines_of(failures), 3u);
    EXPECT_EQ(recover_leftovers(lib.path, find, failures), 0u);
    EXPECT_EQ(lines_of(tools / "runs"), 3u) << "nothing changed, so nothing ran again";
    // Opening a take by hand always tries again.
    auto opened = recover(lib / "A", find, failures);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text, not_a_video);
    EXPECT_EQ(lines_of(tools / "runs"), 4u);
    EXPECT_EQ(lines_of(failures), 3u);

    // A changed recording is tried again; one that went is forgotten.
    test_support::write_text(lib / "B" / "screen.mov", "other junk");
    fs::remove_all(lib / "C");
    EXPECT_EQ(recover_leftovers(lib.path, find, failures), 0u);
    EXPECT_EQ(lines_of(tools / "runs"), 5u);
    EXPECT_EQ(lines_of(failures), 2u);

    // A damaged memory only means trying again.
    test_support::write_text(failures, "not a fingerprint\n\x01\x02\n");
    EXPECT_EQ(recover_leftovers(lib.path, find, failures), 0u);
    EXPECT_EQ(lines_of(tools / "runs"), 7u);
    EXPECT_EQ(lines_of(failures), 2u);

    // Without ffmpeg, or with one that can't run, the recordings aren't to blame: nothing is remembered.
    struct Case { const char* what; FindFfmpeg find; } cases[] = {
        {"no ffmpeg", []() -> base::Result<fs::path> { return base::fail("There is no ffmpeg."); }},
        {"an ffmpeg that can't run", []() -> base::Result<fs::path> { return fs::path("/nonexistent/ffmpeg"); }},
    };
    for (const auto& c : cases) {
        const fs::path fresh = tools / "fresh";
        EXPECT_EQ(recover_leftovers(lib.path, c.find, fresh), 0u) << c.what;
        EXPECT_FALSE(fs::exists(fresh)) << c.what;
    }
}

// An ffmpeg that never answered (killed, or past its time) says nothing about the recording:
// nothing is remembered, opening the take says why, and the next launch with an ffmpeg that
// works recovers it.
TEST(TakeRecovery, AnFfmpegThatNeverAnsweredBlamesNothing) {
    using namespace quillora::takes;
    struct Case { const char* what; const char* script; const char* told; } cases[] = {
        {"killed", "#!/bin/sh\nkill -9 $$\n", "it was killed by signal 9."},
        {"timed out", "#!/bin/sh\nexec sleep 60\n", "it timed out."},
    };
    for (const auto& c : cases) {
        test_support::TempFolder lib, tools, scratch;
        const fs::path take = lib / "2026-01-01 10.00.00";
        fs::create_directories(take);
        ASSERT_TRUE(test_support::fragmented_movie(scratch / "whole.mov", "320x240"));
        fs::copy_file(scratch / "whole.mov", take / "screen.mov");
        const fs::path stand_in = tools / "ffmpeg", failures = tools / "failures";
        test_support::write_text(stand_in, c.script);
        fs::permissions(stand_in, fs::perms::owner_all);
        const FindFfmpeg stuck = [&]() -> base::Result<fs::path> { return stand_in; };
        constexpr auto limit = 300ms;

        EXPECT_EQ(recover_leftovers(lib.path, stuck, failures, limit), 0u) << c.what;
        EXPECT_FALSE(fs::exists(failures)) << c.what;
        auto opened = recover(take, stuck, failures, limit);
        ASSERT_FALSE(opened) << c.what;
        EXPECT_EQ(opened.error().text, std::string("Running ffmpeg: ") + c.told) << c.what;
        EXPECT_FALSE(fs::exists(failures)) << c.what;
        EXPECT_FALSE(fs::exists(take / "project.json")) << c.what;

        EXPECT_EQ(recover_leftovers(lib.path, path_ffmpeg, failures), 1u) << c.what;
        auto project = Project::load(take / "project.json");
        ASSERT_TRUE(project) << c.what;
        EXPECT_EQ(project->width, 320u) << c.what;
    }
}

// Leftovers and lock files that a person or another program put in a killed take: recovery
// writes through no link, waits on no pipe, takes nothing for its own that it didn't make, and
// still makes the take's project wherever it can. Each case is a test of its own, so a loaded
// machine's slow ffmpeg runs never add up.
namespace {

struct Planted {
    const char* name;  // the test's
    const char* file;
    Plant kind;
    bool ours;
    bool project;
    bool mixed;
};

void PrintTo(const Planted& c, std::ostream* out) { *out << c.name; }

class PlantedLeftovers : public ::testing::TestWithParam<Planted> {};

}  // namespace

TEST_P(PlantedLeftovers, AreNeitherFollowedNorWaitedOnNorRemoved) {
    const Planted& c = GetParam();
    test_support::TempFolder outside, lib;
    killed_take_with_sound(lib / "T");
    const fs::path kept = outside / "holiday.mov", absent = outside / "absent";
    const fs::path take = lib / "T", planted = take / c.file;
    test_support::write_text(kept, "someone else's video");
    switch (c.kind) {
        case Plant::File: test_support::write_text(planted, "bytes"); break;
        case Plant::Link: fs::create_symlink(kept, planted); break;
        case Plant::MissingLink: fs::create_symlink(absent, planted); break;
        case Plant::Pipe: ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0); break;
        case Plant::Folder: fs::create_directory(planted); break;
        case Plant::Sparse:
            test_support::write_text(planted, "");
            ASSERT_EQ(::truncate(planted.c_str(), 100'000'000'000), 0);
            break;
    }
    const auto before = test_support::read_text(take / "screen.mov");

    // Four short ffmpeg runs take a second or two, and on a loaded machine many more; a hang
    // never ends.
    ASSERT_TRUE(test_support::ends_within(120s, [lib = lib.path] {
        quillora::takes::tidy(lib);
        (void)quillora::takes::recover_leftovers(lib, path_ffmpeg, {});
    }));
    EXPECT_EQ(test_support::read_text(kept), "someone else's video");
    EXPECT_FALSE(fs::exists(absent));
    EXPECT_EQ(fs::exists(fs::symlink_status(planted)), !c.ours) << "only a file of its own goes";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(take / "screen.mov")));
    EXPECT_EQ(fs::exists(take / "project.json"), c.project);
    EXPECT_EQ(fs::exists(take / "sound.mov"), !c.mixed) << "the sound is kept apart when it can't be mixed";
    if (!c.mixed) {
        EXPECT_EQ(test_support::read_text(take / "screen.mov"), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    TakeRecovery, PlantedLeftovers,
    ::testing::Values(
        Planted{"MixsNameLinkedToAnOutsideFile", ".mixing.mov", Plant::Link, false, true, true},
        Planted{"MixsNameLinkedToAMissingFile", ".mixing.mov", Plant::MissingLink, false, true, true},
        Planted{"PipeUnderAMixsName", ".mixing.mov", Plant::Pipe, false, true, true},
        Planted{"FolderUnderAMixsName", ".mixing.mov", Plant::Folder, false, true, true},
        Planted{"KilledMixsLeftover", ".mixing.mov", Plant::File, true, true, true},
        Planted{"CompactionsNameLinkedToAnOutsideFile", ".compacting.mov", Plant::Link, false, true, true},
        Planted{"PipeUnderACompactionsName", ".compacting.mov", Plant::Pipe, false, true, true},
        Planted{"ProjectLockLinkedToAnOutsideFile", ".project.lock", Plant::Link, false, false, true},
        Planted{"ProjectLockLinkedToAMissingFile", ".project.lock", Plant::MissingLink, false, false, true},
        Planted{"PipeUnderTheProjectLock", ".project.lock", Plant::Pipe, false, false, true},
        Planted{"FolderUnderTheProjectLock", ".project.lock", Plant::Folder, false, false, true},
        Planted{"PipeUnderThePointerLog", "events.json", Plant::Pipe, false, true, true},
        Planted{"PointerLogOf100GB", "events.json", Plant::Sparse, false, true, true},
        Planted{"HiddenFileNamedLikeAMix", ".mixing.mov.bak", Plant::File, false, true, true},
        Planted{"HiddenFileNamedLikeACompaction", ".compacting.mov~", Plant::File, false, true, true},
        Planted{"HiddenFileNamedLikeTheLock", ".project.lock.old", Plant::File, false, true, true}),
    [](const ::testing::TestParamInfo<Planted>& info) { return std::string(info.param.name); });

TEST(TakeRecovery, ALockThatIsNotAFileIsRefusedInWords) {
    test_support::TempFolder take, outside;
    fs::create_symlink(outside / "lock", take / ".project.lock");
    auto held = quillora::takes::lock_project(take.path);
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error().text, "Can't open " + (take / ".project.lock").string() + ": it is a link, not a file");
    EXPECT_FALSE(fs::exists(outside / "lock"));
}
