// Recordings that go wrong under way: ffmpeg killed, the recording process killed, a full disk.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "capture/tests/screen_support.h"

namespace quillora_capture::testing {
namespace {
using namespace std::chrono_literals;

TEST(ScreenFailure, KilledFfmpegFailsAtStopAndLeavesItsFrames) {
    if (!have_screen()) return;
    auto picture = open_picture(0, 0, 320, 240);
    ASSERT_TRUE(picture);
    test_support::TempFolder take;
    auto r = Recorder::spawn();
    r.start(take.path, silent(Area{0, 0, 320, 240}));
    auto started = wait_event(r);
    ASSERT_TRUE(started && std::holds_alternative<event::Started>(*started)) << describe(started);
    std::this_thread::sleep_for(3s);
    // One grabs the picture, the other writes the file.
    auto ffmpegs = children_named(getpid(), "ffmpeg");
    ASSERT_EQ(ffmpegs.size(), 2u);
    for (int pid : ffmpegs) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(200ms);
    r.stop();
    auto e = wait_event(r);
    ASSERT_TRUE(e && std::holds_alternative<event::Failed>(*e)) << describe(e);
    EXPECT_TRUE(std::get<event::Failed>(*e).text.starts_with("Recording failed: ")) << std::get<event::Failed>(*e).text;
    auto levels = brightness(take / "screen.mov");
    ASSERT_TRUE(levels);
    EXPECT_GE(levels->size(), 60u);  // at least 2 s of frames decode
}

TEST(ScreenFailure, FfmpegEndsWithTheRecordingProcess) {
    if (!have_screen()) return;
    auto picture = open_picture(0, 0, 320, 240);
    ASSERT_TRUE(picture);
    test_support::TempFolder take;
    auto recording = start_recording_process(take.path, 0, 0, 320, 240);
    ASSERT_TRUE(recording) << recording.error().text;
    std::this_thread::sleep_for(1500ms);
    auto ffmpegs = children_named(recording->pid, "ffmpeg");
    ASSERT_EQ(ffmpegs.size(), 2u);
    ::kill(recording->pid, SIGKILL);
    base::process::wait(*recording);
    for (int pid : ffmpegs) EXPECT_TRUE(test_support::eventually([&] { return !process_alive(pid); }, 2s));
    // SIGINT let ffmpeg close the file: it decodes to its end without an error.
    base::process::Command check;
    // Frames keep their own times: the check's output keeps them too, else frames closer than
    // a step of the rate would collide there.
    check.argv = {"ffmpeg", "-v", "error", "-nostdin", "-i", (take / "screen.mov").string(), "-fps_mode", "passthrough",
                  "-enc_time_base", "-1", "-f", "null", "-"};
    auto f = base::process::run(check);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->ok());
    EXPECT_EQ(f->error, "");
    auto levels = brightness(take / "screen.mov");
    ASSERT_TRUE(levels);
    EXPECT_GE(levels->size(), 30u);
}

TEST(ScreenFailure, FullDiskFailsWithTheSystemsReason) {
    if (!have_screen()) return;
    auto picture = open_picture(0, 0, 640, 480);
    ASSERT_TRUE(picture);
    ASSERT_TRUE(show(*picture, "noise"));
    test_support::TempFolder take;
    // A file size limit stands in for a full disk; ffmpeg inherits it and the ignored signal.
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit cap = before;
    cap.rlim_cur = 2 << 20;
    setrlimit(RLIMIT_FSIZE, &cap);
    auto r = Recorder::spawn();
    r.start(take.path, silent(Area{0, 0, 640, 480}));
    auto started = wait_event(r);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(started && std::holds_alternative<event::Started>(*started)) << describe(started);
    ASSERT_TRUE(test_support::eventually(
        [&] { return std::filesystem::exists(take / "screen.mov") && std::filesystem::file_size(take / "screen.mov") >= (2u << 20) - (100u << 10); },
        20s));
    std::this_thread::sleep_for(500ms);
    r.stop();
    auto e = wait_event(r);
    ASSERT_TRUE(e && std::holds_alternative<event::Failed>(*e)) << describe(e);
    EXPECT_TRUE(std::get<event::Failed>(*e).text.starts_with("Recording failed: ")) << std::get<event::Failed>(*e).text;
    EXPECT_NE(std::get<event::Failed>(*e).text.find("File too large"), std::string::npos) << std::get<event::Failed>(*e).text;
    auto levels = brightness(take / "screen.mov");
    ASSERT_TRUE(levels);
    EXPECT_GE(levels->size(), 1u);
}

}  // namespace
}  // namespace quillora_capture::testing
