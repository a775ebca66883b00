// The grab and the sound stamp their data with the wall clock, which an NTP correction may set
// back during a recording. A clock set back 10 s is injected here as the stamps of a generated
// picture and sound, which pass through the recorders' own filters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/process.h"
#include "capture/ffmpeg/grab.h"
#include "capture/ffmpeg/writer.h"

namespace quillora_capture::testing {
namespace {

std::string value_after(const std::vector<std::string>& args, const std::string& option) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == option) return args[i + 1];
    return "";
}

// The times (seconds) of what ffmpeg's filters hand on, one line a frame, from framecrc output.
std::vector<double> handed_on(const std::string& input, const std::string& filter, const std::string& kind) {
    base::process::Command c;
    c.argv = {"ffmpeg", "-hide_banner", "-v", "error", "-nostdin", "-f", "lavfi", "-i", input, "-copyts",
              kind == "video" ? "-vf" : "-af", filter};
    if (kind == "video") c.argv.insert(c.argv.end(), {"-fps_mode", "passthrough", "-c:v", "rawvideo"});
    else c.argv.insert(c.argv.end(), {"-c:a", "pcm_s16le"});
    c.argv.insert(c.argv.end(), {"-f", "framecrc", "-"});
    c.timeout = std::chrono::seconds(60);
    auto f = base::process::run(c);
    EXPECT_TRUE(f && f->ok()) << (f ? f->error : f.error().text);
    std::vector<double> times;
    if (!f) return times;
    double tb = 1;
    size_t at = 0;
    const std::string& out = f->output;
    while (at < out.size()) {
        size_t nl = out.find('\n', at);
        std::string line = out.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? out.size() : nl + 1;
        if (line.starts_with("#tb 0: ")) {
            auto slash = line.find('/');
            tb = std::stod(line.substr(7, slash - 7)) / std::stod(line.substr(slash + 1));
        } else if (!line.empty() && line[0] != '#') {
            // "0,        pts,        dts,  duration, size, crc"
            auto first = line.find(',');
            times.push_back(std::stod(line.substr(first + 1)) * tb);
        }
    }
    return times;
}

// 6 s of 30 frames a second stamped from 1000 s on in microseconds, as the grab stamps them, the
// clock set back `step` seconds at 2 s.
std::string stepped_picture(const std::string& step) {
    return "testsrc=rate=30:size=64x48:duration=6,settb=1/1000000,setpts='(1000+N/30-if(gte(N\\,60)\\," + step +
           "\\,0))/TB'";
}

TEST(SteppedClock, TheGrabKeepsEveryFrameAtSteadyTimes) {
    ffmpeg::Picture p;
    p.width = p.out_width = 64;
    p.height = p.out_height = 48;
    p.fps = 30;
    for (const char* step : {"0.5", "1", "10"}) {
        SCOPED_TRACE(std::string("set back ") + step + " s");
        auto times = handed_on(stepped_picture(step), ffmpeg::grab_filter(p), "video");
        ASSERT_EQ(times.size(), 180u) << "frames stamped after the step were left out";
        for (size_t i = 1; i < times.size(); ++i) {
            EXPECT_GT(times[i], times[i - 1]) << "frame " << i;
            EXPECT_LT(times[i] - times[i - 1], 0.05) << "frame " << i;
        }
        // As long as the sound below: 6 s.
        EXPECT_NEAR(times.back() - times.front(), 6.0 - 1.0 / 30, 0.05);
    }
}

// A time service sets the clock back by a fraction of a second after a resume, a person or a
// first sync by seconds: whatever the step, the sound follows on where it had got to, as the
// picture does, and lasts its whole length. Packets that arrive in a burst after a busy moment
// are no step: they keep their times, so the sound ends where it was recorded to.
TEST(SteppedClock, TheSoundGoesOnInStepWithThePicture) {
    struct Case {
        const char* what;
        std::string stamps;  // each packet's stamp from its place N/SR in the sound
        bool burst = false;
    };
    const Case cases[] = {
        {"set back 0.5 s", "1000+N/SR-if(gte(N/SR\\,2)\\,0.5\\,0)"},
        {"set back 1 s", "1000+N/SR-if(gte(N/SR\\,2)\\,1\\,0)"},
        {"set back 10 s", "1000+N/SR-if(gte(N/SR\\,2)\\,10\\,0)"},
        {"a burst after 0.3 s of waiting", "1000+if(between(N/SR\\,2\\,2.3)\\,2.3\\,N/SR)", true},
    };
    for (const auto& c : cases) {
        for (bool monitor : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (monitor ? ", the output's monitor" : ", the microphone"));
            ffmpeg::WriterSpec spec;
            spec.ffmpeg = "ffmpeg";
            if (monitor) spec.system_sound = "speakers.monitor";
            else spec.microphone = "default";
            spec.file = "/tmp/sound.mov";
            auto args = ffmpeg::writer_arguments(spec, 1000.0);
            const std::string filter = value_after(args, "-filter:a:0");
            ASSERT_FALSE(filter.empty());
            // 6 s of sound in 1024-sample frames; the monitor's packets are stamped where they end.
            const std::string stepped = "sine=r=48000:d=6:samples_per_frame=1024,asetpts='(" + c.stamps +
                                        (monitor ? "+NB_SAMPLES/SR" : "") + ")/TB'";
            auto times = handed_on(stepped, filter, "audio");
            ASSERT_FALSE(times.empty());
            EXPECT_NEAR(times.front(), 0.0, 0.03);
            if (c.burst) {
                // The waiting is filled and the burst's overlap left out: the sound still ends
                // where it was recorded to, not 0.3 s later.
                EXPECT_NEAR(times.back(), 6.0, 0.15);
                continue;
            }
            // The sound lasts its 6 s from time 0: nothing of it dropped or stretched by the step.
            EXPECT_NEAR(times.back(), 6.0 - 1024.0 / 48000, 0.05);
            EXPECT_GE(times.size(), 280u);
            EXPECT_LE(times.size(), 282u);
        }
    }
}

// The recorders start ahead of time 0: the encoder leaves out what the grab took before it, and
// the movie opens on the first frame after it, the others following at their grab times.
TEST(SteppedClock, AGrabStartedAheadOfTimeZeroOpensTheMovieAtIt) {
    ffmpeg::Picture p;
    p.width = p.out_width = 64;
    p.height = p.out_height = 48;
    p.fps = 30;
    ffmpeg::WriterSpec spec;
    spec.ffmpeg = "ffmpeg";
    spec.picture = p;
    spec.file = "/tmp/screen.mov";
    // 30 frames a second grabbed from 999.51 s on; time 0 at 1000 s, the first frame after it at 1000.01 s.
    auto args = ffmpeg::writer_arguments(spec, 1000.0);
    const std::string grabbed = "testsrc=rate=30:size=64x48:duration=2,settb=1/1000000,setpts='(999.51+N/30)/TB'";
    auto times = handed_on(grabbed, value_after(args, "-filter:v:0"), "video");
    ASSERT_EQ(times.size(), 45u) << "the frames from time 0 on, and only those";
    EXPECT_EQ(times.front(), 0.0);
    // The first frame stands in for time 0; the others follow a step apart, as grabbed.
    for (size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], 1.0 / 30, 2e-3) << "frame " << i;
}

// Frames the program hands the grab itself (the desktop's screen sharing) begin the movie: where
// the grab started after time 0, the movie's frames follow its first a step apart, as grabbed,
// rather than from time 0 on.
TEST(SteppedClock, AFedGrabThatStartedAfterTimeZeroOpensTheMovieAtItsFirstFrame) {
    ffmpeg::Picture p;
    p.width = p.out_width = 64;
    p.height = p.out_height = 48;
    p.fps = 30;
    p.fed = ffmpeg::Picture::Fed{};
    ffmpeg::WriterSpec spec;
    spec.ffmpeg = "ffmpeg";
    spec.picture = p;
    spec.file = "/tmp/screen.mov";
    // Time 0 at 1000 s; the grab's first frame at 1001.5 s.
    auto args = ffmpeg::writer_arguments(spec, 1000.0);
    const std::string grabbed = "testsrc=rate=30:size=64x48:duration=2,settb=1/1000000,setpts='(1001.5+N/30)/TB'";
    auto times = handed_on(grabbed, value_after(args, "-filter:v:0"), "video");
    ASSERT_EQ(times.size(), 60u);
    EXPECT_EQ(times.front(), 0.0);
    for (size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], 1.0 / 30, 2e-3) << "frame " << i;
}

// The first frame handed to a fed grab waited in the pipe while the grab started, so it is left
// out; a grab of the display keeps its first.
TEST(SteppedClock, AFedGrabLeavesOutTheFirstFrameItReads) {
    struct Case {
        const char* name;
        bool fed;
        size_t kept;
        double first;
    } cases[] = {{"fed", true, 59, 1000 + 1.0 / 30}, {"grabbed", false, 60, 1000}};
    const std::string grabbed = "testsrc=rate=30:size=64x48:duration=2,settb=1/1000000,setpts='(1000+N/30)/TB'";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ffmpeg::Picture p;
        p.width = p.out_width = 64;
        p.height = p.out_height = 48;
        p.fps = 30;
        if (c.fed) p.fed = ffmpeg::Picture::Fed{};
        auto times = handed_on(grabbed, ffmpeg::grab_filter(p), "video");
        ASSERT_EQ(times.size(), c.kept);
        EXPECT_NEAR(times.front(), c.first, 1e-3);
    }
}

}  // namespace
}  // namespace quillora_capture::testing
