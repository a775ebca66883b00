// The start of a take: how soon its picture moves and the computer's sound is heard.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "capture/testing/sound_server.h"
#include "capture/tests/screen_support.h"

namespace quillora_capture::testing {
namespace {
using namespace std::chrono_literals;

// How long ffmpeg takes now from its launch to a first grabbed frame: the part of a start that a
// busy machine makes slower.
double ffmpeg_first_frame() {
    base::process::Command c;
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-f", "x11grab", "-video_size", "64x64", "-i",
              std::getenv("DISPLAY") ? std::getenv("DISPLAY") : ":0", "-frames:v", "1", "-f", "null", "-"};
    const auto began = std::chrono::steady_clock::now();
    (void)base::process::run(c);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

// How late the picture and the sound may begin: a quarter second on an idle machine, where
// ffmpeg has its first frame within about 0.3 s; on a busy one, more by what ffmpeg takes beyond
// that, with room to spare.
double start_bound(double first_frame) { return 0.25 + 2 * std::max(0.0, first_frame - 0.3); }

// With the output already playing when Record is pressed, the take's picture moves from its
// start and the computer's sound is heard from it: the first take of the output's monitor and
// the one after it alike. (An output woken less than a second before hands its monitor's sound
// over late: that is the sound server's, not the take's.)
TEST(ScreenStart, PictureAndPlayingSoundBeginAtTheStart) {
    SKIP_WITHOUT_SCREEN();
    auto server = start_sound_server();
    ASSERT_TRUE(server) << server.error().text;
    auto picture = open_picture(0, 0, 320, 240);
    ASSERT_TRUE(picture) << picture.error().text;
    auto played = play_tone(30);
    ASSERT_TRUE(played) << played.error().text;
    std::this_thread::sleep_for(2s);
    for (const char* which : {"the first take", "the next take"}) {
        SCOPED_TRACE(which);
        test_support::TempFolder take;
        Options options = silent(Area{0, 0, 320, 240});
        options.system_audio = true;
        const double before = ffmpeg_first_frame();
        auto r = Recorder::spawn();
        r.start(take.path, options);
        auto started = wait_event(r);
        ASSERT_TRUE(started && std::holds_alternative<event::Started>(*started)) << describe(started);
        std::this_thread::sleep_for(1s);
        r.stop();
        auto finished = wait_event(r);
        ASSERT_TRUE(finished && std::holds_alternative<event::Finished>(*finished)) << describe(finished);
        const double bound = start_bound(std::max(before, ffmpeg_first_frame()));
        auto times = frame_times(take / "screen.mov");
        ASSERT_TRUE(times) << times.error().text;
        ASSERT_GT(times->size(), 2u);
        // The first frame stands from time 0 until the second; it was grabbed a step before.
        const double step = 1.0 / options.fps;
        EXPECT_LT((*times)[1] - step, bound) << "the picture stood from the start until " << (*times)[1] << " s";
        auto sound = sound_track(take / "screen.mov", 1);
        ASSERT_TRUE(sound) << sound.error().text;
        auto heard = tone_start(*sound);
        ASSERT_TRUE(heard) << "the playing tone is not in the take";
        EXPECT_LT(*heard, bound) << "the computer's sound began late";
        std::printf("first frame until %.3f s, sound from %.3f s (bound %.2f s)\n", (*times)[1], *heard, bound);
    }
    base::process::kill(*played);
}

}  // namespace
}  // namespace quillora_capture::testing
