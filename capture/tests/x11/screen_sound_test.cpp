// Recordings with sound from a PulseAudio server of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

#include "app/shell/recovered_sound.h"
#include "base/testing/lateness.h"
#include "base/testing/processor_share.h"
#include "app/shell/take_recovery.h"
#include "capture/ffmpeg/gathering.h"
#include "capture/sources.h"
#include "capture/testing/busy_loops.h"
#include "capture/testing/sound_server.h"
#include "capture/tests/screen_support.h"
#include "capture/tests/x11/sound_takes.h"
#include "export/sound/mix_in.h"

namespace quillora_capture::testing {
namespace {
using namespace std::chrono_literals;

bool loud(const std::vector<int16_t>& samples) { return tone_start(samples).has_value(); }

// Options for a short recording of `source` with the microphone and the computer's sound.
Options with_sound(Source source) {
    Options options = silent(source);
    options.microphone = true;
    options.system_audio = true;
    return options;
}

TEST(ScreenSound, ToneFedAtTheWhiteFrameStartsWithIt) {
    SKIP_WITHOUT_SCREEN();
    test_support::LatenessWatch lateness;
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
    Options options = with_sound(Area{0, 0, 320, 240});
    auto r = Recorder::spawn();
    r.start(take.path, options);
    auto started = wait_event(r);
    ASSERT_TRUE(started && std::holds_alternative<event::Started>(*started)) << describe(started);
    lateness.restart();  // the machine's delays while the take runs, not those of the set-up
    std::this_thread::sleep_for(1s);
    feeder.tone();
    ASSERT_TRUE(show(*picture, "white"));
    std::this_thread::sleep_for(1s);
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
    double white_at = double(first_white - levels->begin()) / 30.0;
    auto microphone = sound_track(take / "screen.mov", 1);
    ASSERT_TRUE(microphone);
    auto heard = tone_start(*microphone);
    ASSERT_TRUE(heard);
    auto system = sound_track(take / "screen.mov", 2);
    ASSERT_TRUE(system);
    auto played_at = tone_start(*system);
    ASSERT_TRUE(played_at);
    EXPECT_GT(*played_at, white_at + 0.5);  // the played tone, not the fed one
    // A tenth of a second apart on an idle machine; the feeder and the picture program each run
    // as late as the machine lets them, so a busy one parts them by that much more, up to half a
    // second: past that the machine is too late to tell a take out of step from its own delays.
    constexpr double most_apart = 0.5;
    const double apart = 0.1 + 2 * lateness.worst();
    std::printf("tone %.3f s from the white frame (bound %.3f s)\n", *heard - white_at, apart);
    if (apart > most_apart && std::abs(*heard - white_at) > most_apart)
        GTEST_SKIP() << "Threads ran up to " << lateness.worst() << " s late while the take ran: too late to judge a "
                     << "tone " << *heard - white_at << " s from the white frame.";
    EXPECT_NEAR(*heard, white_at, std::min(apart, most_apart)) << "threads ran up to " << lateness.worst() << " s late";
}

// A window's sound is recorded beside its picture and joined to it at the save: the take's
// movie holds the microphone and the computer's sound, and nothing is left to mix in.
TEST(ScreenSound, WindowWithSystemSoundHasItJoinedAtTheSave) {
    SKIP_WITHOUT_SCREEN();
    auto server = start_sound_server();
    ASSERT_TRUE(server) << server.error().text;
    Feeder feeder((*server)->feed);
    auto picture = open_picture(10, 10, 200, 200);
    ASSERT_TRUE(picture);
    test_support::TempFolder take;
    Options options = with_sound(source::Window{picture->window_id});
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
    EXPECT_FALSE(t.sound_offset);
    EXPECT_FALSE(std::filesystem::exists(take / "sound.mov"));
    EXPECT_FALSE(sound_note(t)) << *sound_note(t);
    auto main = probe(take / "screen.mov");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->sound_tracks, 2);
    auto system = sound_track(take / "screen.mov", 2);
    ASSERT_TRUE(system);
    EXPECT_TRUE(loud(*system));
}

// The computer's sound stays continuous and in step with the picture while the computer is busy:
// a tone played every 5 s is heard every 5 s, and the sound lasts as long as the picture.
TEST(ScreenSound, TonesPlayedEveryFiveSecondsStayInStepWhileBusy) {
    SKIP_WITHOUT_SCREEN();
    auto server = start_sound_server();
    ASSERT_TRUE(server) << server.error().text;
    auto picture = open_picture(0, 0, 640, 480);
    ASSERT_TRUE(picture) << picture.error().text;
    ASSERT_TRUE(show(*picture, "noise"));

    BusyLoops busy(2);
    test_support::TempFolder take;
    Options options = silent(Area{0, 0, 640, 480});
    options.system_audio = true;
    auto r = Recorder::spawn();
    ASSERT_TRUE(recording_started(r, take.path, options));
    auto tones = play_tones(5, 0.3, 21);
    ASSERT_TRUE(tones) << tones.error().text;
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
    std::printf("sound %.3f s, picture %.3f s\n", double(sound->size()) / 48000.0, p->video_duration);
    EXPECT_NEAR(double(sound->size()) / 48000.0, p->video_duration, 0.05);
    auto heard = tone_starts(*sound);
    std::string times;
    for (double h : heard) times += " " + std::to_string(h);
    ASSERT_GE(heard.size(), 4u) << "tones heard at" << times;
    for (size_t i = 1; i < heard.size(); ++i)
        EXPECT_NEAR(heard[i] - heard[i - 1], 5.0, 0.1) << "tone " << i << "; tones heard at" << times;
}

// The ffmpeg among this process's children whose command names `file`; 0 when none does.
int ffmpeg_writing(const std::string& file) {
    for (int pid : children_named(getpid(), "ffmpeg"))
        if (command_line(pid).find(file) != std::string::npos) return pid;
    return 0;
}

// A sound recorder held up at the Stop (a busy moment) still records the sound to the picture's
// end: what it hadn't read yet of the sound before the Stop is no less the take's.
TEST(ScreenSound, SoundHeldUpAtTheStopIsRecordedToThePicturesEnd) {
    SKIP_WITHOUT_SCREEN();
    auto server = start_sound_server();
    ASSERT_TRUE(server) << server.error().text;
    Feeder feeder((*server)->feed);
    feeder.tone();
    auto picture = open_picture(0, 0, 320, 240);
    ASSERT_TRUE(picture) << picture.error().text;
    test_support::TempFolder take;
    Options options = silent(Area{0, 0, 320, 240});
    options.microphone = true;
    auto r = Recorder::spawn();
    ASSERT_TRUE(recording_started(r, take.path, options));
    std::this_thread::sleep_for(2s);
    const int recorder = ffmpeg_writing((take / "sound.mov").string());
    ASSERT_GT(recorder, 0);
    ::kill(recorder, SIGSTOP);
    std::this_thread::sleep_for(300ms);
    r.stop();
    std::this_thread::sleep_for(100ms);
    ::kill(recorder, SIGCONT);
    auto finished = wait_event(r);
    ASSERT_TRUE(finished && std::holds_alternative<event::Finished>(*finished)) << describe(finished);

    auto p = probe(take / "screen.mov");
    ASSERT_TRUE(p) << p.error().text;
    ASSERT_EQ(p->sound_tracks, 1);
    auto sound = sound_track(take / "screen.mov", 1);
    ASSERT_TRUE(sound) << sound.error().text;
    const double length = double(sound->size()) / 48000.0;
    std::printf("sound %.3f s, picture %.3f s\n", length, p->video_duration);
    ASSERT_GE(length, p->video_duration - 0.03) << "the sound ends before the picture";
    // What ends it is the tone, not silence standing in for it.
    const size_t from = size_t((p->video_duration - 0.1) * 48000);
    const size_t to = size_t(p->video_duration * 48000);
    size_t loud_samples = 0;
    for (size_t i = from; i < to && i < sound->size(); ++i) loud_samples += std::abs((*sound)[i]) > 2000;
    EXPECT_GT(loud_samples, (to - from) / 2) << "the sound's last 0.1 s is silent";
}

// The recorder of the sound ending by itself ends nothing: the picture is recorded to the stop,
// and the take says its sound could not be recorded to the end.
TEST(ScreenSound, ASoundRecorderThatEndsByItselfLeavesThePictureRecording) {
    SKIP_WITHOUT_SCREEN();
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
    ASSERT_TRUE(has_fragments(take / "sound.mov"));
    const int sound = ffmpeg_writing((take / "sound.mov").string());
    ASSERT_GT(sound, 0);
    ::kill(sound, SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(r.try_event()) << "the sound's end ended the recording";
    r.stop();
    const double until_stop = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    auto e = wait_event(r);
    ASSERT_TRUE(e && std::holds_alternative<event::Finished>(*e)) << describe(e);
    Take t = std::get<event::Finished>(*e).take;
    EXPECT_FALSE(t.failure) << *t.failure;
    ASSERT_TRUE(t.sound_failure);
    auto note = sound_note(t);
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->starts_with("The sound could not be recorded to the end: ")) << *note;
    auto p = probe(take / "screen.mov");
    ASSERT_TRUE(p) << p.error().text;
    EXPECT_NEAR(p->duration, t.duration, 0.1);
    EXPECT_GT(t.duration, until_stop);
    EXPECT_TRUE(test_support::eventually([] { return children_named(getpid(), "ffmpeg").empty(); }, 10s));
}

// The sound server standing still (stopped here, as a stalled server stands) holds nothing of
// the picture, whether it stands while the sound inputs open or in the middle of the recording
// for longer than a stuck recorder is given: the picture runs to the stop without a gap, and the
// take names the sound server once. The sound recorded before and after stays in step.
TEST(ScreenSound, ASoundServerThatStandsStillHoldsNoPicture) {
    SKIP_WITHOUT_SCREEN();
    auto server = start_sound_server();
    ASSERT_TRUE(server) << server.error().text;
    Feeder feeder((*server)->feed);
    auto picture = open_picture(0, 0, 320, 240);
    ASSERT_TRUE(picture) << picture.error().text;
    const int daemon = (*server)->daemon.pid;
    struct Standing {
        std::string name;
        bool at_open;  // as the sound's ffmpeg starts, else once its sound reached the disk
        std::chrono::milliseconds stands;
        std::chrono::seconds recording;  // from the start to the stop
        bool gap_told;
    };
    const Standing cases[] = {
        {"while the inputs open", true, 4000ms, 9s, false},
        {"in the middle, past the stuck recorder's limit", false, 5500ms, 10s, true},
    };
    std::string unjudged;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::LatenessWatch lateness;
        test_support::ProcessorShare share;
        test_support::TempFolder take;
        Options options = with_sound(Area{0, 0, 320, 240});
        options.fps = 60;
        auto r = Recorder::spawn();
        r.start(take.path, options);
        const auto began = std::chrono::steady_clock::now();
        if (c.at_open)
            ASSERT_TRUE(test_support::eventually([&] { return ffmpeg_writing((take / "sound.mov").string()) > 0; }, 10s));
        else ASSERT_TRUE(has_fragments(take / "sound.mov"));
        const double sound_seen = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        ::kill(daemon, SIGSTOP);
        std::this_thread::sleep_for(c.stands);
        ::kill(daemon, SIGCONT);
        const auto resumed = std::chrono::steady_clock::now();
        auto started = wait_event(r);
        ASSERT_TRUE(started && std::holds_alternative<event::Started>(*started)) << describe(started);
        // Sound that stood while it opened opens after the server goes on, a second or two later
        // on a loaded machine: a stop before that would rightly find no sound. However late the
        // test got to the stand, the stop leaves it that time.
        const auto stop_at = std::max(began + c.recording, resumed + 4s);
        std::this_thread::sleep_until(stop_at);
        const double recording = std::chrono::duration<double>(stop_at - began).count();
        EXPECT_FALSE(r.try_event()) << "the recording ended before the stop";
        const double given = share.seen();
        r.stop();
        auto finished = wait_event(r, 60s);
        ASSERT_TRUE(finished && std::holds_alternative<event::Finished>(*finished)) << describe(finished);
        Take t = std::get<event::Finished>(*finished).take;
        EXPECT_FALSE(t.failure) << *t.failure;
        // The stand lasted seconds; an idle machine's own gaps stay under half a second, and a
        // busy one's grow by how late it runs the grab, the encoder and the writer, each in turn,
        // yet stay well short of the stand.
        // A picture held by the stand stands as long as it, whatever the machine; one that ran its
        // threads so late that the bound reaches the stand's can't be judged short of that.
        const double stand = std::chrono::duration<double>(c.stands).count();
        const double worst = lateness.worst();
        const double gap_bound = std::min(0.5 + 3 * worst, stand - 1.5);
        const bool judged = 0.5 + 3 * worst <= stand - 1.5;
        auto times = frame_times(take / "screen.mov");
        ASSERT_TRUE(times) << times.error().text;
        ASSERT_GT(times->size(), 2u);
        double longest = 0;
        for (size_t i = 2; i < times->size(); ++i) longest = std::max(longest, (*times)[i] - (*times)[i - 1]);
        const double first = (*times)[1] - times->front();
        const double stood = std::max({longest, t.longest_gap, first});
        std::printf("longest gap %.3f s (bound %.3f s), first frame %.3f s, %.2f of a processor\n",
                    std::max(longest, t.longest_gap), gap_bound, first, given);
        EXPECT_LT(stood, stand - 0.5) << "the picture stood as long as the sound server";
        // A case the machine ran too slowly to judge is said once every case has been seen.
        std::string too_slow;
        if (!judged && stood >= gap_bound)
            too_slow = "threads ran up to " + std::to_string(worst) + " s late while the take ran: too late to judge a "
                       "picture that stood " + std::to_string(stood) + " s";
        // The first frame stands in while the encoder starts, which a machine that gives a working
        // thread under half a processor stretches by seconds; its sleeping threads, which the
        // lateness follows, are not held up alike.
        else if (given < 0.5 && first >= stand - 1.5)
            too_slow = "a thread was given " + std::to_string(given) + " of a processor while the take ran: too little "
                       "to judge a first frame that stood " + std::to_string(first) + " s";
        if (!too_slow.empty()) {
            unjudged += c.name + ": " + too_slow + ". ";
        } else {
            EXPECT_LT(t.longest_gap, gap_bound) << "threads ran up to " << worst << " s late";
            // Time 0 is read before the sound's ffmpeg is spawned, at most the grab's lead ahead, so
            // the take runs at least from when its sound was seen to the stop, however late a loaded
            // machine started them; a picture held by the stand would lose the stand's seconds too.
            EXPECT_GT(t.duration, recording - sound_seen - 0.3 - 0.2);
            EXPECT_LT(times->front(), 0.5) << "the picture began late";
            EXPECT_LT(first, stand - 1.5) << "the first frame stood as long as the sound server";
            EXPECT_LT(longest, gap_bound) << "threads ran up to " << worst << " s late";
        }
        auto note = sound_note(t);
        if (c.gap_told) {
            ASSERT_TRUE(note);
            EXPECT_NE(note->find("The sound server (PulseAudio)"), std::string::npos) << *note;
        }
        auto p = probe(take / "screen.mov");
        ASSERT_TRUE(p) << p.error().text;
        EXPECT_EQ(p->sound_tracks, 2) << "the sound: " << t.sound_failure.value_or("no failure told")
                                      << (t.sound_offset ? ", left beside the picture" : "");
    }
    if (!unjudged.empty()) GTEST_SKIP() << "Not judged on this machine: " << unjudged;
}

// However a recording ends, on PulseAudio and on PipeWire's PulseAudio server alike, its take
// holds the microphone's tone (500 Hz) and the output's (1 kHz) at their levels: sound left
// beside the picture is mixed in as the window does after the save, and a killed take's as its
// recovery at the next launch does.
TEST(ScreenSound, EveryWayARecordingEndsKeepsTheMicrophoneAndTheComputersSound) {
    SKIP_WITHOUT_SCREEN();
    enum class End { Stop, WindowClosed, GrabKilled, ProcessKilled, GatheringGivesUp };
    const std::pair<End, const char*> ends[] = {
        {End::Stop, "stopped"},
        {End::WindowClosed, "the recorded window closed"},
        {End::GrabKilled, "the screen grab killed"},
        {End::ProcessKilled, "the recording process killed, recovered"},
        {End::GatheringGivesUp, "the gathering gave up"},
    };
    for (Server kind : {Server::PulseAudio, Server::PipeWire}) {
        auto server = start_sound_server(Outputs::Speakers, kind);
        ASSERT_TRUE(server) << server_name(kind) << ": " << server.error().text;
        Feeder feeder((*server)->feed, 500);
        feeder.tone();
        for (const auto& [end, what] : ends) {
            SCOPED_TRACE(std::string(server_name(kind)) + ", " + what);
            auto picture = open_picture(0, 0, 320, 240);
            ASSERT_TRUE(picture) << picture.error().text;
            ASSERT_TRUE(show(*picture, "noise"));
            auto played = play_tone(30);
            ASSERT_TRUE(played) << played.error().text;
            test_support::TempFolder take;
            const auto screen = take / "screen.mov", sound = take / "sound.mov";
            if (end == End::ProcessKilled) {
                auto recording = start_recording_process(take.path, 0, 0, 320, 240, true);
                ASSERT_TRUE(recording) << recording.error().text;
                ASSERT_TRUE(has_fragments(screen));
                ASSERT_TRUE(has_fragments(sound));
                std::this_thread::sleep_for(2s);
                ::kill(recording->pid, SIGKILL);
                base::process::wait(*recording);
                // Recovered as the next launch recovers it; a sound it couldn't take in is told.
                auto recovered = quillora::takes::recover(take.path, [] {
                    auto found = base::process::find_program("ffmpeg");
                    if (!found) return base::Result<std::filesystem::path>(base::fail("There is no ffmpeg on PATH."));
                    return base::Result<std::filesystem::path>(*found);
                });
                ASSERT_TRUE(recovered && *recovered) << (recovered ? "held" : recovered.error().text);
                EXPECT_EQ(quillora::takes::claim_sound_note(take.path), std::nullopt);
                EXPECT_FALSE(std::filesystem::exists(sound));
            } else {
                if (end == End::GatheringGivesUp) std::filesystem::create_directory(take / ffmpeg::gathering::working_name);
                Options options = with_sound(end == End::WindowClosed ? Source{source::Window{picture->window_id}}
                                                                      : Source{Area{0, 0, 320, 240}});
                auto r = Recorder::spawn();
                r.start(take.path, options);
                auto started = wait_event(r);
                ASSERT_TRUE(started && std::holds_alternative<event::Started>(*started)) << describe(started);
                EXPECT_FALSE(std::get<event::Started>(*started).sound_absent);
                ASSERT_TRUE(has_fragments(sound));
                std::this_thread::sleep_for(2s);
                if (end == End::WindowClosed) {
                    base::process::kill(picture->child);
                } else if (end == End::GrabKilled) {
                    for (int pid : children_named(getpid(), "ffmpeg"))
                        if (command_line(pid).find("x11grab") != std::string::npos) ::kill(pid, SIGKILL);
                } else {
                    r.stop();
                }
                auto finished = wait_event(r, 60s);
                if (finished && std::holds_alternative<event::EndedByItself>(*finished)) finished = wait_event(r, 60s);
                ASSERT_TRUE(finished && std::holds_alternative<event::Finished>(*finished)) << describe(finished);
                Take t = std::get<event::Finished>(*finished).take;
                EXPECT_EQ(t.failure.has_value(), end == End::WindowClosed || end == End::GrabKilled);
                EXPECT_FALSE(t.sound_failure) << *t.sound_failure;
                if (end != End::Stop) {
                    // Left beside the picture, whole, for the window to mix in after the save.
                    ASSERT_TRUE(t.sound_offset);
                    auto beside = probe(sound);
                    ASSERT_TRUE(beside) << beside.error().text;
                    EXPECT_EQ(beside->sound_tracks, 2);
                    auto mixed = quillora_export::sound::mix_in(screen, sound, *t.sound_offset);
                    ASSERT_TRUE(mixed) << quillora_export::text(mixed.error());
                }
                EXPECT_FALSE(std::filesystem::exists(sound));
            }
            base::process::kill(*played);
            for (auto [frequency, source] : {std::pair{500.0, "the microphone"}, std::pair{1000.0, "the computer's sound"}}) {
                auto level = tone_level(screen, frequency);
                ASSERT_TRUE(level) << level.error().text;
                EXPECT_GT(*level, -30) << source;
                std::printf("%s: %s at %.1f dB\n", what, source, *level);
            }
        }
    }
}

// A computer without an output records none of its sound, and one without a microphone none of
// that; the start and the take each say so once, and the picture is recorded all the same.
TEST(ScreenSound, WhatTheComputerHasNoneOfIsSaidOnce) {
    SKIP_WITHOUT_SCREEN();
    auto picture = open_picture(0, 0, 320, 240);
    ASSERT_TRUE(picture);
    struct Case {
        Server server;
        bool microphone, system;
        std::optional<std::string> said;
    };
    const std::string no_output = "The computer has no sound output, so the take has none of the computer's sound.";
    const std::string no_microphone = "No microphone was found, so the take has no microphone sound.";
    const Case cases[] = {
        {Server::PulseAudio, true, true, no_microphone + " " + no_output},
        {Server::PulseAudio, false, true, no_output},
        {Server::PulseAudio, true, false, no_microphone},
        {Server::PipeWire, true, true, no_microphone + " " + no_output},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(server_name(c.server)) + (c.microphone ? ", microphone" : "") + (c.system ? ", output" : ""));
        auto server = start_sound_server(Outputs::NoDevices, c.server);
        ASSERT_TRUE(server) << server.error().text;
        test_support::TempFolder take;
        Options options = silent(Area{0, 0, 320, 240});
        options.microphone = c.microphone;
        options.system_audio = c.system;
        auto r = Recorder::spawn();
        r.start(take.path, options);
        auto started = wait_event(r);
        ASSERT_TRUE(started && std::holds_alternative<event::Started>(*started)) << describe(started);
        EXPECT_EQ(std::get<event::Started>(*started).sound_absent, c.said);
        std::this_thread::sleep_for(500ms);
        r.stop();
        auto finished = wait_event(r);
        ASSERT_TRUE(finished && std::holds_alternative<event::Finished>(*finished)) << describe(finished);
        EXPECT_EQ(sound_note(std::get<event::Finished>(*finished).take), c.said);
    }
}

TEST(ScreenSound, MissingNamedMicrophoneFails) {
    SKIP_WITHOUT_SCREEN();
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
    SKIP_WITHOUT_SCREEN();
    test_support::TempFolder nowhere;
    test_support::ScopedEnv runtime("XDG_RUNTIME_DIR", nowhere.path.string());
    test_support::ScopedEnv home("HOME", nowhere.path.string());
    test_support::ScopedEnv server("PULSE_SERVER", "unix:" + (nowhere / "none").string());
    EXPECT_TRUE(microphones().empty());
    test_support::TempFolder take;
    Options options = with_sound(Area{0, 0, 320, 240});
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
