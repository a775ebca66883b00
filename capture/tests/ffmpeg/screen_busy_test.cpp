// Recording while the computer is busy: the frames waiting for the encoder are bounded by their
// size, a stop still writes everything grabbed before it, and frames the grab could not take are
// counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "base/ffmpeg_text.h"
#include "base/process.h"
#include "base/testing/fake_programs.h"
#include "capture/ffmpeg/writer.h"
#include "capture/testing/busy_loops.h"
#include "capture/testing/sound_server.h"
#include "capture/tests/screen_support.h"

namespace quillora_capture::testing {
namespace {
using namespace std::chrono_literals;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::string value_after(const std::vector<std::string>& args, const std::string& option, size_t nth = 0) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == option && nth-- == 0) return args[i + 1];
    return "";
}

ffmpeg::WriterSpec picture_only(const ffmpeg::Picture& p) {
    ffmpeg::WriterSpec spec;
    spec.ffmpeg = "ffmpeg";
    spec.display = ":9";
    spec.picture = p;
    spec.file = "/tmp/screen.mov";
    return spec;
}

TEST(ScreenBusy, FramesWaitingForTheEncoderAreAQuarterSecondOfThePicture) {
    struct Case {
        uint32_t width, height, fps, frames;
    } cases[] = {
        {2880, 1800, 60, 15},  // 117 MB of waiting frames, where 1,024 would hold 8 GB
        {1920, 1080, 60, 15},
        {1920, 1080, 30, 7},
        {320, 240, 1, 2},      // a slow rate still lets one frame wait while another is taken
    };
    for (auto c : cases) {
        ffmpeg::Picture p{std::nullopt, 0, 0, c.width, c.height, c.width, c.height, c.fps, false};
        EXPECT_EQ(ffmpeg::waiting_frames(p), c.frames) << c.width << "x" << c.height << "@" << c.fps;
        double frame_bytes = c.width * c.height * 1.5;
        EXPECT_LE(ffmpeg::waiting_frames(p) * frame_bytes, std::max(2 * frame_bytes, frame_bytes * c.fps / 4));

        // The encoder reads the grabber's frames through that queue; only the sound's small
        // packets keep a long one.
        ffmpeg::WriterSpec spec = picture_only(p);
        spec.microphone = "default";
        auto args = ffmpeg::writer_arguments(spec, 1000.0);
        EXPECT_EQ(value_after(args, "-thread_queue_size", 0), std::to_string(c.frames));
        EXPECT_EQ(value_after(args, "-i", 0), "pipe:0");
        EXPECT_EQ(value_after(args, "-thread_queue_size", 1), "1024");
        EXPECT_EQ(value_after(args, "-f", 1), "pulse");
        EXPECT_NE(std::ranges::find(args, "-shortest"), args.end()) << "the sound ends with the picture";
        auto grab = ffmpeg::grabber_arguments(spec.display, p);
        EXPECT_EQ(value_after(grab, "-f", 0), "x11grab");
        EXPECT_EQ(grab.back(), "pipe:1");
    }
}

TEST(ScreenBusy, EncoderThreadsShareOneFrameAndFollowTheCores) {
    ffmpeg::Picture large{std::nullopt, 0, 0, 2880, 1800, 2880, 1800, 60, false};
    ffmpeg::Picture full_hd{std::nullopt, 0, 0, 1920, 1080, 1920, 1080, 60, false};
    EXPECT_EQ(ffmpeg::encoder_threads(full_hd, 1), 1u);
    EXPECT_EQ(ffmpeg::encoder_threads(full_hd, 4), 4u);
    EXPECT_EQ(ffmpeg::encoder_threads(full_hd, 32), 8u);
    EXPECT_EQ(ffmpeg::encoder_threads(large, 32), 8u);
    // Threads on slices of one frame hold no frames of their own, and nothing waits for a
    // look-ahead.
    auto args = ffmpeg::writer_arguments(picture_only(large), 1000.0);
    EXPECT_EQ(value_after(args, "-x264-params"), "rc-lookahead=0:sync-lookahead=0:sliced-threads=1");
}

// The encoder takes only the frames grabbed, at their grab times (a variable rate: a busy
// computer gets fewer frames, not more work), puts the first at time 0, tells its grab time and
// each new longest time between two frames after the first, which stands in for the start.
TEST(ScreenBusy, EncoderKeepsTheGrabTimesAndTellsTheFirstAndTheLongestGap) {
    ffmpeg::Picture p{std::nullopt, 0, 0, 640, 480, 640, 480, 60, false};
    auto args = ffmpeg::writer_arguments(picture_only(p), 1000.5);
    EXPECT_EQ(value_after(args, "-filter:v:0"),
              "select='gte(t,1000.500000)+gt(selected_n,0)',setpts='if(eq(N,0),0*print(T-1000.500000),PTS-1000.500000/TB)"
              "+0*if(gt(N,1)*gt(T-ld(0),ld(1)),print(st(1,T-ld(0)),24))+0*st(0,T)'");
    EXPECT_EQ(value_after(args, "-fps_mode"), "passthrough");
    for (auto& a : args) EXPECT_EQ(a.find("fps="), std::string::npos) << a << ": no steady rate that repeats frames";
    auto grab = ffmpeg::grabber_arguments(":9", p);
    EXPECT_NE(value_after(grab, "-vf").find("select="), std::string::npos) << "frames taken back to back are left out";
}

TEST(ScreenBusy, FirstGrabGapAndLengthAreReadFromFfmpegsWords) {
    struct Case {
        std::string text;
        std::optional<double> first, length;
        double gap = 0;
    } cases[] = {
        {"[info] Input #0, nut, from 'pipe:0':\n[info] 0.641525\n[info] Output #0\n", 0.641525, std::nullopt},
        {"[info] 1.5\r\n[info] 2.5\n", 1.5, std::nullopt},
        {"[libx264 @ 0x1] [info] frame I:3 Avg QP:10.00\n[info] 12 frames\n", std::nullopt, std::nullopt},
        {"Input #0, mov,mp4 from 'a.mov':\n  Duration: 00:01:02.35, start: 0.000000, bitrate: 9 kb/s\n",
         std::nullopt, 62.35},
        {"  Duration: 01:00:00.00, start: 0\n", std::nullopt, 3600.0},
        {"  Duration: N/A, start: 0\n", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        // Each new longest gap is told as it comes; the largest counts, other warnings don't.
        {"[info] 0.2\n[warning] 0.033333\n[Eval @ 0x2] [warning] 0.516667\n[warning] 0.05\n"
         "[mov @ 0x3] [warning] 2 frames left in the queue\n",
         0.2, std::nullopt, 0.516667},
    };
    for (auto& c : cases) {
        EXPECT_EQ(ffmpeg::first_grab_told(c.text), c.first) << c.text;
        EXPECT_DOUBLE_EQ(ffmpeg::longest_gap_told(c.text), c.gap) << c.text;
        auto length = base::ffmpeg_text::duration(c.text);
        ASSERT_EQ(length.has_value(), c.length.has_value()) << c.text;
        if (length) EXPECT_NEAR(*length, *c.length, 1e-9) << c.text;
    }
}

TEST(ScreenBusy, FramesLeftOutAreTheStepsFromTheFirstGrabNotWritten) {
    struct Case {
        double first, length;
        uint32_t fps;
        long long written, left_out;
    } cases[] = {
        {0.4, 10.4, 60, 600, 0},    // every step has its frame
        {0.4, 10.4, 60, 599, 1},
        {0.4, 10.4, 60, 312, 288},  // a busy computer grabbed about half
        {0.4, 10.41, 60, 600, 1},   // rounded to the nearest step
        {0.0, 2.0, 30, 61, 0},      // a frame more than the steps is no negative count
        {-0.01, 1.0, 30, 30, 0},    // a grab stamped before time 0 counts from 0
        {0.5, 3.0, 30, 0, 0},       // nothing written: nothing to tell
    };
    for (auto c : cases)
        EXPECT_EQ(ffmpeg::frames_left_out(c.first, c.length, c.fps, c.written), c.left_out)
            << c.first << " " << c.length << " " << c.written;
}

// A busy recording with sound: the take lasts from time 0 to the stop, the sound as long as the
// picture, and what the grab could not keep is counted among the frames of the file.
TEST(ScreenBusy, StopWritesEverythingGrabbedAndCountsWhatWasLeftOut) {
    SKIP_WITHOUT_SCREEN();
    auto server = start_sound_server();
    ASSERT_TRUE(server) << server.error().text;
    auto picture = open_picture(0, 0, 1280, 1024);
    ASSERT_TRUE(picture) << picture.error().text;
    ASSERT_TRUE(show(*picture, "noise"));

    BusyLoops busy(2);
    test_support::TempFolder take;
    Options options = silent(Area{0, 0, 1280, 1024});
    options.fps = 60;
    // The computer's sound: the monitor of the server's own output, which the server's clock
    // drives, so no feeder of this process starved by the busy loops leaves it short.
    options.system_audio = true;
    auto r = Recorder::spawn();
    auto asked = Clock::now();
    r.start(take.path, options);
    auto started = wait_event(r);
    ASSERT_TRUE(started && std::holds_alternative<event::Started>(*started)) << describe(started);
    auto first_frame = Clock::now();
    std::this_thread::sleep_for(3s);
    auto stopped = Clock::now();
    r.stop();
    auto finished = wait_event(r, 120s);
    ASSERT_TRUE(finished && std::holds_alternative<event::Finished>(*finished)) << describe(finished);
    Take t = std::get<event::Finished>(*finished).take;

    // Time 0 lies between the Start and the first frame's report; the take runs to the stop,
    // within a frame, however far the encoder was behind.
    EXPECT_GE(t.duration, seconds(stopped - first_frame) - 1.0 / 60);
    EXPECT_LE(t.duration, seconds(stopped - asked) + 2.0 / 60);
    auto p = probe(take / "screen.mov");
    ASSERT_TRUE(p) << p.error().text;
    EXPECT_EQ(uint64_t(p->frames) + t.left_out, t.frames);
    EXPECT_LE(double(t.frames), t.duration * 60 + 1);
    // No frame repeats another to fill a step the grab missed, and none was taken back to back.
    auto times = frame_times(take / "screen.mov");
    ASSERT_TRUE(times) << times.error().text;
    ASSERT_EQ(times->size(), size_t(p->frames));
    double longest = 0;
    for (size_t i = 1; i < times->size(); ++i) {
        EXPECT_GE((*times)[i] - (*times)[i - 1], 0.45 / 60) << i;
        // The first frame stands from time 0, while the encoder starts: no standstill.
        if (i > 1) longest = std::max(longest, (*times)[i] - (*times)[i - 1]);
    }
    EXPECT_NEAR(t.longest_gap, longest, 0.002) << "the longest standstill is the file's own";
    // The file's last frame lasts a step of the rate, as the take counts it, however few frames
    // the grab kept: the movie is as long as the take, its sound within a packet.
    ASSERT_FALSE(times->empty());
    EXPECT_NEAR(p->video_duration, times->back() + 1.0 / 60, 0.002);
    EXPECT_NEAR(p->duration, t.duration, 0.04);
    // The sound was read to the same instant: a stop that lost the server's buffer would leave
    // it up to two seconds short.
    ASSERT_EQ(p->sound_tracks, 1);
    auto sound = sound_track(take / "screen.mov", 1);
    ASSERT_TRUE(sound) << sound.error().text;
    EXPECT_NEAR(double(sound->size()) / 48000.0, t.duration, 0.05);
    std::printf("%.2f s, %llu of %llu frames left out, the longest gap %.3f s\n", t.duration,
                (unsigned long long)t.left_out, (unsigned long long)t.frames, t.longest_gap);
}

// A busy computer may take seconds to start the encoder. A Stop asked meanwhile, later after the
// encoder's start than a stuck recorder is given, still saves a take: the encoder is given its
// time to start, counted from its own start, and to finish, counted from the Stop; the take holds
// what it wrote. Here the encoder starts 6 s late and the Stop comes 5 s after its start, with
// frames that fit the pipe to it and frames larger than the pipe.
TEST(ScreenBusy, AStopWhileTheEncoderStillStartsSavesATake) {
    SKIP_WITHOUT_SCREEN();
    auto real = base::process::find_program("ffmpeg");
    ASSERT_TRUE(real);
    auto picture = open_picture(0, 0, 1280, 1024);
    ASSERT_TRUE(picture) << picture.error().text;
    struct Case {
        const char* what;
        Area area;
    } cases[] = {
        {"a small area", Area{0, 0, 320, 240}},
        {"the whole screen", Area{0, 0, 1280, 1024}},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempFolder take;
        test_support::TempFolder marks;
        const auto began = marks / "began", go = marks / "go";
        // The encoder (its picture comes down the pipe from the grab) marks its start, then waits
        // until the test lets it run; every other ffmpeg runs at once.
        test_support::FakePrograms fakes;
        fakes.add("ffmpeg", "case \" $* \" in *\" -i pipe:0 \"*) : > '" + began.string() + "'; while [ ! -e '" +
                                go.string() + "' ]; do sleep 0.05; done;; esac\nexec '" + real->string() + "' \"$@\"\n");
        auto r = Recorder::spawn();
        r.start(take.path, silent(c.area));
        ASSERT_TRUE(test_support::eventually([&] { return std::filesystem::exists(began); }, 30s));
        const auto encoder_began = Clock::now();
        std::this_thread::sleep_until(encoder_began + 5s);
        r.stop();
        std::this_thread::sleep_until(encoder_began + 6s);
        test_support::write_text(go, "");
        std::optional<Event> e;
        // Started comes once the encoder wrote its first frame, after the Stop.
        while ((e = wait_event(r, 60s)) && std::holds_alternative<event::Started>(*e)) {
        }
        ASSERT_TRUE(e && std::holds_alternative<event::Finished>(*e)) << describe(e);
        Take t = std::get<event::Finished>(*e).take;
        EXPECT_FALSE(t.failure) << *t.failure;
        EXPECT_GT(t.duration, 0);
        EXPECT_LE(t.kept_end, t.duration);
        auto p = probe(take / "screen.mov");
        ASSERT_TRUE(p) << p.error().text;
        EXPECT_GT(p->frames, 0);
        EXPECT_NEAR(p->duration, t.duration, 0.05);
        EXPECT_TRUE(std::filesystem::exists(take / "events.json"));
        // What the grab couldn't hand on while the encoder waited stands still in the file: the
        // take tells that stand as its own, and tells it as seen wherever a person would see it.
        auto times = frame_times(take / "screen.mov");
        ASSERT_TRUE(times) << times.error().text;
        double longest = 0;
        for (size_t i = 2; i < times->size(); ++i) longest = std::max(longest, (*times)[i] - (*times)[i - 1]);
        EXPECT_NEAR(t.longest_gap, longest, 0.05) << "the longest standstill is the file's own";
        if (longest >= 0.25) EXPECT_TRUE(visibly_left_out(t)) << "a stand of " << longest << " s, not told";
        std::printf("%s: %.2f s, %d frames, standing %.2f s at the longest\n", c.what, t.duration, int(p->frames), longest);
    }
}

}  // namespace
}  // namespace quillora_capture::testing
