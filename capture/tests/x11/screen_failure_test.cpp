// Recordings that go wrong under way: an ffmpeg killed, the recording process killed, a full disk.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "capture/tests/screen_support.h"

namespace quillora_capture::testing {
namespace {
using namespace std::chrono_literals;

// The recording's two ffmpegs: the one that grabs the screen and the one that writes the file.
struct Ffmpegs {
    int grabber = 0, encoder = 0;
};
Ffmpegs recording_ffmpegs() {
    Ffmpegs out;
    for (int pid : children_named(getpid(), "ffmpeg")) {
        (command_line(pid).find("x11grab") != std::string::npos ? out.grabber : out.encoder) = pid;
    }
    return out;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A take's length runs from its first frame to the end of its last, which lasts as long as a
// busy machine's longest step at most; the index of a fragment cut short claims up to a second more.
void expect_ends_with_its_frames(const std::filesystem::path& movie, double length) {
    auto times = frame_times(movie);
    ASSERT_TRUE(times && !times->empty()) << (times ? "no frames" : times.error().text);
    EXPECT_GE(length, times->back());
    EXPECT_LT(length, times->back() + 0.5);
}

// Either ffmpeg ending by itself (killed here; a display that goes away ends the grab the same
// way) or stopping to respond (a stopped process, as a frozen X server or a stalled disk leaves
// it) ends the recording within seconds, with no stop: the take keeps what reached the disk and
// says which recorder ended first, in the program's words, and nothing of the recording runs on.
// A stop asked while a recorder hangs is answered as soon.
TEST(ScreenFailure, ARecorderThatEndsOrHangsEndsTheRecordingAndKeepsWhatWasWritten) {
    SKIP_WITHOUT_SCREEN();
    auto picture = open_picture(0, 0, 320, 240);
    ASSERT_TRUE(picture);
    struct Case {
        const char* what;
        bool grabber;
        int signal;
        bool stop_at_once;    // the stop is asked right after the signal
        const char* failure;  // how the take tells it, in full or its beginning
        double at_least;      // seconds the take keeps
        const char* grab_said = nullptr;  // what the grab's ffmpeg said, kept for the log
    } cases[] = {
        // The encoder still writes everything grabbed.
        {"the grabber killed", true, SIGKILL, false, "the screen grab was killed by signal 9", 1.8},
        // The whole fragments, one a second, that reached the disk; the grab's broken pipe
        // follows the encoder's end and is not what the person reads.
        {"the encoder killed", false, SIGKILL, false, "the video encoder was killed by signal 9", 0.9, "Broken pipe"},
        {"the encoder terminated", false, SIGTERM, false, "the video encoder exited with code ", 0.9, "Broken pipe"},
        {"the grabber stopped", true, SIGSTOP, false, "the screen grab stopped responding", 1.8},
        {"the encoder stopped", false, SIGSTOP, false, "the video encoder stopped responding", 0.9},
        {"the grabber stopped, then a stop", true, SIGSTOP, true, "the screen grab stopped responding", 1.8},
        {"the encoder stopped, then a stop", false, SIGSTOP, true, "the video encoder stopped responding", 0.9},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempFolder take;
        auto r = Recorder::spawn();
        r.start(take.path, silent(Area{0, 0, 320, 240}));
        auto started = wait_event(r);
        ASSERT_TRUE(started && std::holds_alternative<event::Started>(*started)) << describe(started);
        // Two seconds of frames on the disk, however late a busy machine writes them.
        ASSERT_TRUE(test_support::eventually([&] {
            auto written = brightness(take / "screen.mov");
            return written && written->size() >= 60u;
        }, 30s));
        auto ffmpegs = recording_ffmpegs();
        ASSERT_GT(ffmpegs.grabber, 0);
        ASSERT_GT(ffmpegs.encoder, 0);
        auto signalled_at = Clock::now();
        ::kill(c.grabber ? ffmpegs.grabber : ffmpegs.encoder, c.signal);
        if (c.stop_at_once) {
            r.stop();
        } else {
            auto ended = wait_event(r);
            ASSERT_TRUE(ended && std::holds_alternative<event::EndedByItself>(*ended)) << describe(ended);
            // Within seconds; the bound is generous for a loaded machine.
            EXPECT_LT(seconds_since(signalled_at), 10.0);
            std::printf("%s: the recording ended %.2f s later", c.what, seconds_since(signalled_at));
        }
        auto e = wait_event(r);
        ASSERT_TRUE(e && std::holds_alternative<event::Finished>(*e)) << describe(e);
        EXPECT_LT(seconds_since(signalled_at), 10.0);
        std::printf("%s its take was saved %.2f s after the signal\n", c.stop_at_once ? c.what : ",",
                    seconds_since(signalled_at));
        Take t = std::get<event::Finished>(*e).take;
        ASSERT_TRUE(t.failure);
        EXPECT_TRUE(t.failure->starts_with(c.failure)) << *t.failure;
        // ffmpeg's own words stay for the log, the grab's own line apart: a grab left behind by
        // the encoder finds the pipe broken (when the stop's signal reaches it first as well, as
        // it still has frames to hand on); a grab killed says nothing.
        const std::string log = t.failure_log.value_or("");
        const size_t grab_at = log.find("screen grab: ");
        // On a busy machine the stop's signal may reach the grab before it found the pipe
        // broken: the log says so in its place.
        if (c.grab_said) {
            ASSERT_NE(grab_at, std::string::npos) << "the grab's words were lost: " << log;
            const std::string grab_line = log.substr(grab_at, log.find("; ", grab_at) - grab_at);
            if (grab_line != "screen grab: ended by the stop's signal")
                EXPECT_NE(grab_line.find(c.grab_said), std::string::npos) << log;
        } else if (grab_at != std::string::npos) {
            // Nothing of its own to say: at most that the stop ended it.
            EXPECT_EQ(log.substr(grab_at, log.find("; ", grab_at) - grab_at), "screen grab: ended by the stop's signal")
                << log;
        }
        for (const char* ffmpegs_word : {"ffmpeg", "pipe", "Broken"})
            EXPECT_EQ(t.failure->find(ffmpegs_word), std::string::npos) << *t.failure;
        EXPECT_GE(t.duration, c.at_least);
        auto p = probe(take / "screen.mov");
        ASSERT_TRUE(p) << p.error().text;
        EXPECT_LE(t.duration, p->duration + 0.05);
        auto levels = brightness(take / "screen.mov");
        ASSERT_TRUE(levels) << levels.error().text;
        EXPECT_GE(double(levels->size()), 30 * c.at_least) << "the take decodes to its end";
        // A fragment cut short is indexed beyond its frames: the take ends with the frames.
        expect_ends_with_its_frames(take / "screen.mov", t.duration);
        EXPECT_TRUE(std::filesystem::exists(take / "events.json"));
        EXPECT_TRUE(test_support::eventually([] { return children_named(getpid(), "ffmpeg").empty(); }, 10s));
        // Nothing is left to stop.
        r.stop();
        EXPECT_FALSE(wait_event(r, 500ms)) << describe(wait_event(r, 1ms));
    }
}

TEST(ScreenFailure, FfmpegEndsWithTheRecordingProcess) {
    SKIP_WITHOUT_SCREEN();
    auto picture = open_picture(0, 0, 320, 240);
    ASSERT_TRUE(picture);
    test_support::TempFolder take;
    auto recording = start_recording_process(take.path, 0, 0, 320, 240);
    ASSERT_TRUE(recording) << recording.error().text;
    // A second of frames on the disk, however late a busy machine starts the recording.
    EXPECT_TRUE(test_support::eventually([&] {
        std::this_thread::sleep_for(200ms);
        auto written = brightness(take / "screen.mov");
        return written && written->size() >= 30u;
    }, 30s));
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

// A full disk ends the recording as it happens, in the system's words; the take keeps what was
// written before.
TEST(ScreenFailure, FullDiskEndsTheRecordingWithTheSystemsReason) {
    SKIP_WITHOUT_SCREEN();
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
    // No stop: the recording ends by itself once the file can't grow.
    auto ended = wait_event(r, 60s);
    ASSERT_TRUE(ended && std::holds_alternative<event::EndedByItself>(*ended)) << describe(ended);
    auto e = wait_event(r);
    ASSERT_TRUE(e && std::holds_alternative<event::Finished>(*e)) << describe(e);
    Take t = std::get<event::Finished>(*e).take;
    ASSERT_TRUE(t.failure);
    EXPECT_TRUE(t.failure->starts_with("the video encoder couldn't write \"screen.mov\": File too large")) << *t.failure;
    EXPECT_GT(t.duration, 0);
    auto p = probe(take / "screen.mov");
    ASSERT_TRUE(p) << p.error().text;
    EXPECT_LE(t.duration, p->duration + 0.05);
    auto levels = brightness(take / "screen.mov");
    ASSERT_TRUE(levels);
    EXPECT_GE(levels->size(), 1u);
    // The write that failed cut its fragment short, which is indexed beyond its frames.
    expect_ends_with_its_frames(take / "screen.mov", t.duration);
}

}  // namespace
}  // namespace quillora_capture::testing
