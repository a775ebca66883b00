// Takes whose recording process was killed: the project is made from what the folder holds,
// at launch and when the take is opened; empty take folders and killed compactions' copies go.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "app/shell/take_recovery.h"
#include "app/shell/takes.h"
#include "base/process.h"
#include "base/testing/temp_folder.h"
#include "base/working_files.h"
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

}  // namespace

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
    // An assistant's countdown that never started, and a killed compaction's copy.
    fs::create_directories(lib / "2026-01-01 12.00.00");
    test_support::write_text(with_log / ".compacting.mov", "half a copy");

    quillora::takes::tidy(lib.path, path_ffmpeg);
    EXPECT_FALSE(fs::exists(lib / "2026-01-01 12.00.00")) << "its name is free again";
    EXPECT_FALSE(fs::exists(with_log / ".compacting.mov"));
    EXPECT_TRUE(fs::exists(with_log / "screen.mov"));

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
    ASSERT_TRUE(made) << made.error().text;
    EXPECT_EQ(made->duration, 42);
    EXPECT_EQ(asked, 0);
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
    quillora::takes::tidy(lib.path, path_ffmpeg);
    EXPECT_TRUE(fs::exists(lib / "T" / ".compacting.mov"));
}
