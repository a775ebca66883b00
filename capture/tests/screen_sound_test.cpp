// Recordings with sound from a PulseAudio server of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include "capture/testing/busy_loops.h"
#include "capture/testing/sound_server.h"
#include "capture/tests/screen_support.h"

namespace quillora_capture::testing {
namespace {
using namespace std::chrono_literals;

// The first sample from which the signal stays loud for 10 ms; none when it never does.
std::optional<double> tone_start(const std::vector<int16_t>& samples) {
    size_t run = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        run = std::abs(samples[i]) > 2000 || (run > 0 && run < 480) ? run + 1 : 0;
        // The run's first sample is i + 1 - run: a run begun at sample 4800 reaches 480 at i =
        // 5279, and 5279 + 1 - 480 = 4800, which at 48000 samples a second is 0.1 s.
        if (run >= 480) return double(i + 1 - run) / 48000.0;
    }
    // An empty track ends here too, so callers must check for a value before they read a time.
    return std::nullopt;
}

bool loud(const std::vector<int16_t>& samples) { return tone_start(samples).has_value(); }

// The two sounds come from different sides: the feeder supplies the microphone input, play_tone
// the computer's own sound. Each must land in its own track of screen.mov, and the fed tone must
// line up with the picture turning white.
TEST(ScreenSound, ToneFedAtTheWhiteFrameStartsWithIt) {
    if (!have_screen()) return;
    auto server = start_sound_server();
    ASSERT_TRUE(server) << server.error().text;
    Feeder feeder((*server)->feed);
    auto picture = open_picture(0, 0, 320, 240);
    ASSERT_TRUE(picture) << picture.error().text;

    auto listed = microphones();
    ASSERT_EQ(listed.size(), 1u);  // the monitor of "speakers" is no microphone
    EXPECT_EQ(listed[0].device, "feed");
    EXPECT_TRUE(listed[0].is_default);

    test_support::TempFolder take;
    Options options = silent(Area{0, 0, 320, 240});
    options.microphone = true;
    options.system_audio = true;
    auto r = Recorder::spawn();
    r.start(take.path, options);
    auto started = wait_event(r);
    ASSERT_TRUE(started && std::holds_alternative<event::Started>(*started)) << describe(started);
    std::this_thread::sleep_for(1s);
    // The tone and the white picture are triggered back to back, so the time between them in the
    // file is mostly what the recording itself adds. Anything slow put between these two calls
    // would count against the 0.1 s allowed below.
    feeder.tone();
    ASSERT_TRUE(show(*picture, "white"));
    std::this_thread::sleep_for(1s);
    // Played about a second after the white picture, so the two tones can be told apart by time
    // alone.
    auto played = play_tone(0.5);
    ASSERT_TRUE(played);
    base::process::wait(*played);
    std::this_thread::sleep_for(300ms);
    r.stop();
    auto finished = wait_event(r);
    ASSERT_TRUE(finished && std::holds_alternative<event::Finished>(*finished)) << describe(finished);

    auto p = probe(take / "screen.mov");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->sound_tracks, 2);
    auto levels = brightness(take / "screen.mov");
    ASSERT_TRUE(levels);
    auto first_white = std::ranges::find_if(*levels, [](double v) { return v > 128; });
    ASSERT_NE(first_white, levels->end());
    // The index of the frame becomes seconds at 30 frames a second: a first white frame at index
    // 36 gives 1.2 s. The fed tone must then start between 1.1 and 1.3 s, three frames either way,
    // and the played one after 1.7 s.
    double white_at = double(first_white - levels->begin()) / 30.0;
    auto microphone = sound_track(take / "screen.mov", 1);
    ASSERT_TRUE(microphone);
    auto heard = tone_start(*microphone);
    ASSERT_TRUE(heard);
    EXPECT_NEAR(*heard, white_at, 0.1);
    auto system = sound_track(take / "screen.mov", 2);
    ASSERT_TRUE(system);
    auto played_at = tone_start(*system);
    ASSERT_TRUE(played_at);
    EXPECT_GT(*played_at, white_at + 0.5);  // the played tone, not the fed one
}

// With a window as the source, the computer's sound goes to sound.mov and only the microphone
// stays in screen.mov; with an area, as in the test above, both are tracks of screen.mov.
TEST(ScreenSound, WindowWithSystemSoundWritesItApart) {
    if (!have_screen()) return;
    auto server = start_sound_server();
    ASSERT_TRUE(server) << server.error().text;
    Feeder feeder((*server)->feed);
    auto picture = open_picture(10, 10, 200, 200);
    ASSERT_TRUE(picture);
    test_support::TempFolder take;
    Options options = silent(source::Window{picture->window_id});
    options.microphone = true;
    options.system_audio = true;
    auto r = Recorder::spawn();
    r.start(take.path, options);
    auto started = wait_event(r);
    ASSERT_TRUE(started && std::holds_alternative<event::Started>(*started)) << describe(started);
    auto played = play_tone(0.5);
    ASSERT_TRUE(played);
    base::process::wait(*played);
    std::this_thread::sleep_for(500ms);
    r.stop();
    auto finished = wait_event(r);
    ASSERT_TRUE(finished && std::holds_alternative<event::Finished>(*finished)) << describe(finished);
    Take t = std::get<event::Finished>(*finished).take;
    // The offset is optional, so it has to be there before it is read. The bounds accept either
    // sign: the test does not fix which of the two files begins first.
    ASSERT_TRUE(t.sound_offset);
    EXPECT_GT(*t.sound_offset, -1.0);
    EXPECT_LT(*t.sound_offset, 2.0);
    auto main = probe(take / "screen.mov");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->sound_tracks, 1);  // the microphone only
    auto apart = sound_track(take / "sound.mov", 1);
    ASSERT_TRUE(apart);
    EXPECT_TRUE(loud(*apart));
}

// The computer's sound stays continuous and in step with the picture while the computer is busy:
// a tone played every 5 s is heard every 5 s, and the sound lasts as long as the picture.
TEST(ScreenSound, TonesPlayedEveryFiveSecondsStayInStepWhileBusy) {
    if (!have_screen()) return;
    auto server = start_sound_server();
    ASSERT_TRUE(server) << server.error().text;
    auto picture = open_picture(0, 0, 640, 480);
    ASSERT_TRUE(picture) << picture.error().text;
    ASSERT_TRUE(show(*picture, "noise"));

    // The load stays in scope until the test returns, so it also covers the finish, which is given
    // 120 s below.
    BusyLoops busy(2);
    test_support::TempFolder take;
    Options options = silent(Area{0, 0, 640, 480});
    options.system_audio = true;
    auto r = Recorder::spawn();
    r.start(take.path, options);
    auto started = wait_event(r);
    ASSERT_TRUE(started && std::holds_alternative<event::Started>(*started)) << describe(started);
    auto tones = play_tones(5, 0.3, 21);
    ASSERT_TRUE(tones) << tones.error().text;
    // The recording runs for 21 s, room for four whole gaps of 5 s. The player is only waited for
    // after the finish, so the stop does not depend on when it exits.
    std::this_thread::sleep_for(21s);
    r.stop();
    auto finished = wait_event(r, 120s);
    ASSERT_TRUE(finished && std::holds_alternative<event::Finished>(*finished)) << describe(finished);
    base::process::wait(*tones);

    auto p = probe(take / "screen.mov");
    ASSERT_TRUE(p) << p.error().text;
    ASSERT_EQ(p->sound_tracks, 1);
    auto sound = sound_track(take / "screen.mov", 1);
    ASSERT_TRUE(sound) << sound.error().text;
    // Samples over 48000 give seconds: 1008000 samples are 21 s. Lost sound would make the track
    // shorter than the picture; 0.05 s is 2400 samples.
    EXPECT_NEAR(double(sound->size()) / 48000.0, p->video_duration, 0.05);
    auto heard = tone_starts(*sound);
    std::string times;
    for (double h : heard) times += " " + std::to_string(h);
    ASSERT_GE(heard.size(), 4u) << "tones heard at" << times;
    // Each tone is compared with the one before it, so a constant delay passes, while a tone
    // missing in the middle shows as a gap of about 10 s.
    for (size_t i = 1; i < heard.size(); ++i)
        EXPECT_NEAR(heard[i] - heard[i - 1], 5.0, 0.1) << "tone " << i << "; tones heard at" << times;
}

// The ffmpeg among this process's children whose command names `file`; 0 when none does.
int ffmpeg_writing(const std::string& file) {
    // The match is a plain substring search, so callers pass the full path, which tells this
    // take's sound.mov from its screen.mov.
    for (int pid : children_named(getpid(), "ffmpeg"))
        if (command_line(pid).find(file) != std::string::npos) return pid;
    return 0;
}

// The recorder of a window's sound ending by itself ends the recording at once, as the movie's
// would: the take keeps its picture and says why.
TEST(ScreenSound, AWindowsSoundRecorderThatEndsByItselfEndsTheRecording) {
    if (!have_screen()) return;
    auto server = start_sound_server();
    ASSERT_TRUE(server) << server.error().text;
    auto picture = open_picture(10, 10, 200, 200);
    ASSERT_TRUE(picture);
    test_support::TempFolder take;
    Options options = silent(source::Window{picture->window_id});
    options.system_audio = true;
    auto r = Recorder::spawn();
    r.start(take.path, options);
    auto started = wait_event(r);
    ASSERT_TRUE(started && std::holds_alternative<event::Started>(*started)) << describe(started);
    // Checked before the kill, so that the picture's file already has something to keep when the
    // recording ends.
    ASSERT_TRUE(has_fragments(take / "screen.mov"));
    const int sound = ffmpeg_writing((take / "sound.mov").string());
    // A pid of 0 must not get past here: kill would then signal the whole process group, this test
    // included.
    ASSERT_GT(sound, 0);
    ::kill(sound, SIGKILL);
    // No stop is sent in this test: both this event and the Finished after it come from the killed
    // process alone.
    auto ended = wait_event(r);
    ASSERT_TRUE(ended && std::holds_alternative<event::EndedByItself>(*ended)) << describe(ended);
    auto e = wait_event(r);
    ASSERT_TRUE(e && std::holds_alternative<event::Finished>(*e)) << describe(e);
    Take t = std::get<event::Finished>(*e).take;
    // The take arrives with Finished, not Failed, and carries the reason in its own field, so the
    // picture recorded so far is still delivered.
    ASSERT_TRUE(t.failure);
    EXPECT_TRUE(t.failure->starts_with("the recording of the computer's sound ended: ")) << *t.failure;
    EXPECT_GT(t.duration, 0.5);
    auto p = probe(take / "screen.mov");
    ASSERT_TRUE(p) << p.error().text;
    EXPECT_NEAR(p->duration, t.duration, 0.1);
    // Only the sound's ffmpeg was killed; the one recording the picture must be gone as well,
    // while the recorder itself is still in scope.
    EXPECT_TRUE(test_support::eventually([] { return children_named(getpid(), "ffmpeg").empty(); }, 10s));
}

// A sound server is running, so the failure can only be about the name. It must be the first
// event: a Started before it would fail the test.
TEST(ScreenSound, MissingNamedMicrophoneFails) {
    if (!have_screen()) return;
    auto server = start_sound_server();
    ASSERT_TRUE(server) << server.error().text;
    test_support::TempFolder take;
    Options options = silent(Area{0, 0, 320, 240});
    options.microphone = true;
    options.microphone_device = "nope";
    auto r = Recorder::spawn();
    r.start(take.path, options);
    auto e = wait_event(r);
    ASSERT_TRUE(e && std::holds_alternative<event::Failed>(*e)) << describe(e);
    EXPECT_EQ(std::get<event::Failed>(*e).text, "Microphone: there is no sound input named \"nope\".");
}

TEST(ScreenSound, WithoutASoundServerTheRecordingIsSilent) {
    if (!have_screen()) return;
    test_support::TempFolder nowhere;
    // PulseAudio clients look for a server through these three variables, so all of them point
    // into an empty folder. They must be set before microphones() and spawn(), and they last until
    // the test ends.
    test_support::ScopedEnv runtime("XDG_RUNTIME_DIR", nowhere.path.string());
    test_support::ScopedEnv home("HOME", nowhere.path.string());
    test_support::ScopedEnv server("PULSE_SERVER", "unix:" + (nowhere / "none").string());
    EXPECT_TRUE(microphones().empty());
    test_support::TempFolder take;
    Options options = silent(Area{0, 0, 320, 240});
    // No device is named here, unlike in the test above: asking for sound that is not available
    // still gives a recording, with no sound tracks at all.
    options.microphone = true;
    options.system_audio = true;
    auto r = Recorder::spawn();
    r.start(take.path, options);
    auto started = wait_event(r);
    ASSERT_TRUE(started && std::holds_alternative<event::Started>(*started)) << describe(started);
    std::this_thread::sleep_for(1s);
    r.stop();
    auto finished = wait_event(r);
    ASSERT_TRUE(finished && std::holds_alternative<event::Finished>(*finished)) << describe(finished);
    auto p = probe(take / "screen.mov");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->sound_tracks, 0);
}

}  // namespace
}  // namespace quillora_capture::testing
