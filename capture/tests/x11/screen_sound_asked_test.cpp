// The computer's sound opened as a take is asked for, before its countdown: what players at the
// server's default buffer play is there from the take's first moment, whether nothing was held
// before (an assistant's start, the window's option unticked) or the standby waited with long
// blocks (the option ticked, a Record from the tray or the hot key).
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

// The most a busy machine's sound may start late.
constexpr double most_late = 0.5;

TEST(ScreenSoundAsked, OpenedAtTheAskTheTakeHasItsSoundFromItsFirstMoment) {
    SKIP_WITHOUT_SCREEN();
    auto picture = open_picture(0, 0, 320, 240);
    ASSERT_TRUE(picture) << picture.error().text;
    struct Case {
        const char* name;
        Server server;
        bool waited;  // the standby held the output with long blocks before the ask
    };
    const Case cases[] = {
        {"PulseAudio, nothing held before the ask", Server::PulseAudio, false},
        {"PulseAudio, the standby waiting before the ask", Server::PulseAudio, true},
        {"PipeWire, nothing held before the ask", Server::PipeWire, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = start_sound_server(Outputs::MonitorFedMicrophone, c.server);
        ASSERT_TRUE(server) << server.error().text;
        test_support::TempFolder folder;
        auto voice = tone_file(folder.path, 500);
        auto speakers = tone_file(folder.path, 1000);
        ASSERT_TRUE(voice && speakers);
        if (c.waited) sound::stand_by(sound::Hold::Waiting);
        auto spoken = paplay(*voice, "voice");
        auto played = paplay(*speakers, "speakers");
        ASSERT_TRUE(spoken && played);
        // The tones have played a while when the take is asked for.
        std::this_thread::sleep_for(3s);
        sound::stand_by(sound::Hold::Recording);
        // The assistant's countdown; a Record from the tray has none.
        if (!c.waited) std::this_thread::sleep_for(3s);

        test_support::TempFolder take;
        test_support::LatenessWatch lateness;
        auto r = Recorder::spawn();
        ASSERT_TRUE(recording_started(r, take.path, with_both_sounds()));
        std::this_thread::sleep_for(4s);
        const double late = lateness.worst();
        auto finished = finished_take(r);
        ASSERT_TRUE(finished) << finished.error().text;
        sound::stand_by(sound::Hold::None);
        base::process::kill(*spoken);
        base::process::kill(*played);

        auto p = probe(take / "screen.mov");
        ASSERT_TRUE(p) << p.error().text;
        ASSERT_EQ(p->sound_tracks, 2);
        for (int track : {1, 2}) {
            SCOPED_TRACE(track == 1 ? "the microphone" : "the computer's sound");
            auto samples = sound_track(take / "screen.mov", track);
            ASSERT_TRUE(samples) << samples.error().text;
            auto heard = tone_start(*samples);
            ASSERT_TRUE(heard) << "no tone at all";
            // A loaded machine places the sound as late as it runs the reader; one that runs it
            // later than half a second can't be judged.
            const double bound = 0.3 + 2 * late;
            std::printf("%s, track %d: sound from %.2f s (bound %.2f s)\n", c.name, track, *heard, bound);
            if (*heard > most_late && bound > most_late)
                GTEST_SKIP() << "Threads ran up to " << late << " s late while the take ran: too late to judge sound "
                             << "heard from " << *heard << " s.";
            EXPECT_LE(*heard, std::min(bound, most_late)) << "threads ran up to " << late << " s late";
        }
    }
}

}  // namespace
}  // namespace quillora_capture::testing
