// A take's sound from its first moment: what players were playing when Record came is there from
// time 0, whatever buffer they asked the sound server for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "base/testing/lateness.h"
#include "capture/sound/standby.h"
#include "capture/testing/sound_server.h"
#include "capture/tests/screen_support.h"
#include "capture/tests/x11/sound_takes.h"

namespace quillora_capture::testing {
namespace {
using namespace std::chrono_literals;

// The 0.1 s steps of the track's first `seconds` that hold no tone.
int silent_steps(const std::vector<int16_t>& samples, double seconds) {
    constexpr size_t step = 4800;
    int silent = 0;
    for (size_t b = 0; b + step <= samples.size() && double(b) / 48000.0 < seconds - 1e-9; b += step) {
        size_t loud = 0;
        for (size_t i = b; i < b + step; ++i) loud += std::abs(samples[i]) > 2000;
        silent += loud < step / 4;
    }
    return silent;
}

// The most a busy machine's sound may start late.
constexpr double most_late = 0.5;

struct StartCase {
    const char* name;
    Server server;
    std::optional<int> latency_msec;  // the players'; the server's default when none
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

// Each case judged on its own: one the machine ran too late to judge skips alone.
class ScreenSoundStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(ScreenSoundStart, SoundPlayingBeforeTheRecordIsThereFromTheTakesStart) {
    SKIP_WITHOUT_SCREEN();
    auto picture = open_picture(0, 0, 320, 240);
    ASSERT_TRUE(picture) << picture.error().text;
    const StartCase& c = GetParam();
    auto server = start_sound_server(Outputs::MonitorFedMicrophone, c.server);
    ASSERT_TRUE(server) << server.error().text;
    test_support::TempFolder folder;
    auto voice = tone_file(folder.path, 500);
    auto speakers = tone_file(folder.path, 1000);
    ASSERT_TRUE(voice && speakers);
    // The window keeps the computer's sound ready while it is ticked.
    sound::stand_by(true);
    auto spoken = paplay(*voice, "voice", c.latency_msec);
    auto played = paplay(*speakers, "speakers", c.latency_msec);
    ASSERT_TRUE(spoken && played);
    // The tones have played for a while when Record comes.
    std::this_thread::sleep_for(3s);

    test_support::TempFolder take;
    test_support::LatenessWatch lateness;
    auto r = Recorder::spawn();
    ASSERT_TRUE(recording_started(r, take.path, with_both_sounds()));
    std::this_thread::sleep_for(6s);
    const double late = lateness.worst();
    auto finished = finished_take(r);
    ASSERT_TRUE(finished) << finished.error().text;
    sound::stand_by(false);
    base::process::kill(*spoken);
    base::process::kill(*played);

    auto p = probe(take / "screen.mov");
    ASSERT_TRUE(p) << p.error().text;
    ASSERT_EQ(p->sound_tracks, 2);
    // Each track judged on its own: one the machine ran too late to judge is said after both.
    std::string unjudged;
    for (int track : {1, 2}) {
        SCOPED_TRACE(track == 1 ? "the microphone" : "the computer's sound");
        auto samples = sound_track(take / "screen.mov", track);
        ASSERT_TRUE(samples) << samples.error().text;
        auto heard = tone_start(*samples);
        ASSERT_TRUE(heard) << "no tone at all";
        const int silent = silent_steps(*samples, 2.5);
        // A loaded machine places the sound by the server's reports as late as it runs the
        // reader, up to half a second; one that runs it later can't be judged.
        const double bound = 0.3 + 2 * late;
        std::printf("%s, track %d: sound from %.2f s, %d silent steps of 0.1 s in the first 2.5 s (bound %.2f s)\n",
                    c.name, track, *heard, silent, bound);
        if (*heard > most_late && bound > most_late) {
            unjudged += std::string(unjudged.empty() ? "" : " ") + "Threads ran up to " + std::to_string(late) +
                        " s late while the take ran: too late to judge sound heard from " + std::to_string(*heard) +
                        " s on track " + std::to_string(track) + ".";
            continue;
        }
        EXPECT_LE(*heard, std::min(bound, most_late)) << "threads ran up to " << late << " s late";
        EXPECT_LE(silent, 2 + int((std::min(bound, most_late) - 0.3) * 10 + 1e-9))
            << "threads ran up to " << late << " s late";
    }
    if (!unjudged.empty()) GTEST_SKIP() << unjudged;
}

INSTANTIATE_TEST_SUITE_P(
    ScreenSound, ScreenSoundStart,
    ::testing::Values(StartCase{"PulseAudioAtTheServersDefaultBuffer", Server::PulseAudio, std::nullopt},
                      StartCase{"PulseAudioBuffering200ms", Server::PulseAudio, 200},
                      StartCase{"PipeWireAtTheServersDefaultBuffer", Server::PipeWire, std::nullopt},
                      StartCase{"PipeWireBuffering200ms", Server::PipeWire, 200}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora_capture::testing
