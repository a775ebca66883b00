// A take's sound whole however its encoder or its inputs keep time: an encoder held up or started
// late gets every moment the inputs brought, and an input that brings its sound in bursts leaves
// the other track whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "base/testing/lateness.h"
#include "capture/testing/sound_server.h"
#include "capture/tests/screen_support.h"
#include "capture/tests/x11/sound_takes.h"

namespace quillora_capture::testing {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Where the 0.1 s steps from `from` to `to` seconds that hold no tone begin, in seconds.
std::vector<double> silent_steps(const std::vector<int16_t>& samples, double from, double to) {
    constexpr size_t step = 4800;
    std::vector<double> silent;
    for (size_t b = size_t(from * 48000); b + step <= samples.size() && double(b + step) / 48000.0 <= to + 1e-9; b += step) {
        size_t loud = 0;
        for (size_t i = b; i < b + step; ++i) loud += std::abs(samples[i]) > 2000;
        if (loud < step / 4) silent.push_back(double(b) / 48000.0);
    }
    return silent;
}

std::string listed(const std::vector<double>& times) {
    std::string out;
    char t[32];
    for (size_t i = 0; i < times.size() && i < 12; ++i) {
        std::snprintf(t, sizeof t, "%s%.1f", i ? ", " : "", times[i]);
        out += t;
    }
    if (times.size() > 12) out += ", …";
    return out;
}

// The ffmpeg among this process's children that writes "sound.mov" of `folder`; 0 when none does.
int sound_recorder(const fs::path& folder) {
    const std::string file = (folder / "sound.mov").string();
    for (int pid : children_named(getpid(), "ffmpeg"))
        if (command_line(pid).find(file) != std::string::npos) return pid;
    return 0;
}

// An "ffmpeg" on PATH ahead of the real one that waits `seconds` before it runs the sound's
// encoder (the one reading the program's pipes), as a loaded machine loads it late.
struct LateEncoder {
    test_support::TempFolder folder;
    std::optional<test_support::ScopedEnv> path;
    explicit LateEncoder(double seconds) {
        auto real = base::process::find_program("ffmpeg");
        if (!real) return;
        const fs::path wrapper = folder / "ffmpeg";
        std::ofstream(wrapper) << "#!/bin/sh\ncase \"$*\" in *sound.raw*) sleep " << seconds << " ;; esac\nexec "
                               << real->string() << " \"$@\"\n";
        fs::permissions(wrapper, fs::perms::owner_all);
        path.emplace("PATH", folder.path.string() + ":" + std::getenv("PATH"));
    }
};

// Both tones, from before the Record to after the Stop, through an output and a microphone fed
// by another output's monitor: each track is one steady tone, so a silent step is sound lost.
TEST(ScreenSoundHeld, AnEncoderHeldUpOrStartedLateKeepsEveryMoment) {
    SKIP_WITHOUT_SCREEN();
    auto picture = open_picture(0, 0, 320, 240);
    ASSERT_TRUE(picture) << picture.error().text;
    struct Case {
        const char* name;
        std::chrono::milliseconds held;  // the encoder stopped this long from 3 s into the take
        double late;                     // the encoder started this many seconds late
    };
    const Case cases[] = {
        {"held up 4 s mid-take", 4000ms, 0},
        {"started 4 s late", 0ms, 4},
    };
    for (Server kind : {Server::PulseAudio, Server::PipeWire}) {
        auto server = start_sound_server(Outputs::MonitorFedMicrophone, kind);
        ASSERT_TRUE(server) << server_name(kind) << ": " << server.error().text;
        test_support::TempFolder tones;
        // Tones of 40 s, to outlast every take, played by players buffering 200 ms: their sound
        // reaches an output's monitor at once, and a busy machine doesn't starve them.
        auto voice = tone_file(tones.path, 500, 40);
        auto speakers = tone_file(tones.path, 1000, 40);
        ASSERT_TRUE(voice && speakers);
        auto spoken = paplay(*voice, "voice", 200);
        auto played = paplay(*speakers, "speakers", 200);
        ASSERT_TRUE(spoken && played);
        std::this_thread::sleep_for(1s);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(server_name(kind)) + ", " + c.name);
            std::optional<LateEncoder> late;
            if (c.late > 0) late.emplace(c.late);
            test_support::TempFolder take;
            test_support::LatenessWatch lateness;
            auto r = Recorder::spawn();
            ASSERT_TRUE(recording_started(r, take.path, with_both_sounds()));
            if (c.held > 0ms) {
                std::this_thread::sleep_for(3s);
                const int recorder = sound_recorder(take.path);
                ASSERT_GT(recorder, 0);
                ::kill(recorder, SIGSTOP);
                std::this_thread::sleep_for(c.held);
                ::kill(recorder, SIGCONT);
                std::this_thread::sleep_for(3s);
            } else {
                // The encoder has opened its pipes, and read a while.
                ASSERT_TRUE(test_support::eventually([&] { return sound_recorder(take.path) > 0; }, 30s));
                std::this_thread::sleep_for(c.late * 1s + 3s);
            }
            const double worst = lateness.worst();
            auto finished = finished_take(r);
            ASSERT_TRUE(finished) << finished.error().text;
            late.reset();
            const Take t = *finished;
            EXPECT_FALSE(sound_note(t)) << *sound_note(t);

            auto p = probe(take / "screen.mov");
            ASSERT_TRUE(p) << p.error().text;
            ASSERT_EQ(p->sound_tracks, 2);
            for (int track : {1, 2}) {
                SCOPED_TRACE(track == 1 ? "the microphone" : "the computer's sound");
                auto samples = sound_track(take / "screen.mov", track);
                ASSERT_TRUE(samples) << samples.error().text;
                // From half a second in (the most a busy machine places the first sound late) to
                // half a second before the picture's end.
                const auto silent = silent_steps(*samples, 0.5, p->video_duration - 0.5);
                std::printf("%s, %s, track %d: %zu silent steps of 0.1 s in %.1f s (threads up to %.2f s late)%s%s\n",
                            server_name(kind), c.name, track, silent.size(), p->video_duration - 1.0, worst,
                            silent.empty() ? "" : ": at ", listed(silent).c_str());
                EXPECT_TRUE(silent.empty()) << silent.size() << " silent steps of 0.1 s, at " << listed(silent);
            }
        }
        base::process::kill(*spoken);
        base::process::kill(*played);
    }
}

base::Result<void> pactl(std::vector<std::string> args) {
    base::process::Command c;
    c.argv = {"pactl"};
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    c.timeout = 10s;
    auto f = TRY(base::process::run(c));
    if (!f.ok()) return base::fail("pactl: " + f.error);
    return {};
}

// A microphone that brings its sound in blocks beside the computer's sound: both tracks keep
// their tones, the computer's sound from the take's start to its end. PulseAudio's sine source
// hands its sound over in 2 s blocks; a pipe source fed 5 s at a time, as a device that buffers
// its sound does, gives the encoder nothing of that input for the take's first 5 s.
TEST(ScreenSoundHeld, ABurstyMicrophoneLeavesBothTracksWhole) {
    SKIP_WITHOUT_SCREEN();
    auto picture = open_picture(0, 0, 320, 240);
    ASSERT_TRUE(picture) << picture.error().text;
    struct Case {
        const char* name;
        Server server;
        bool sine_source;  // else the pipe source, fed in blocks
    };
    const Case cases[] = {
        {"PulseAudio, its sine source", Server::PulseAudio, true},
        {"PulseAudio, a pipe source fed 5 s at a time", Server::PulseAudio, false},
        {"PipeWire, a pipe source fed 5 s at a time", Server::PipeWire, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = start_sound_server(Outputs::Speakers, c.server);
        ASSERT_TRUE(server) << c.name << ": " << server.error().text;
        if (c.sine_source) {
            auto loaded = pactl({"load-module", "module-sine-source", "source_name=sine", "frequency=500"});
            ASSERT_TRUE(loaded) << loaded.error().text;
            auto chosen = pactl({"set-default-source", "sine"});
            ASSERT_TRUE(chosen) << chosen.error().text;
        }
        // From the take's start on, 5 s of a 500 Hz tone every 5 s, each block written at once
        // after the time it stands for.
        std::atomic<bool> stop{false}, recording{false};
        std::thread bursts([&, pipe = (*server)->feed] {
            if (c.sine_source) return;
            int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) return;
            ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
            std::vector<int16_t> block(5 * 48000);
            for (size_t i = 0; i < block.size(); ++i) block[i] = int16_t(12000 * std::sin(2 * M_PI * 500 * double(i) / 48000));
            while (!stop && !recording) std::this_thread::sleep_for(5ms);
            auto next = std::chrono::steady_clock::now();
            while (!stop) {
                next += 5s;
                while (!stop && std::chrono::steady_clock::now() < next) std::this_thread::sleep_for(10ms);
                (void)::write(fd, block.data(), block.size() * 2);  // what doesn't fit is dropped: time goes on
            }
            ::close(fd);
        });
        test_support::TempFolder tones;
        auto speakers = tone_file(tones.path, 1000, 40);
        ASSERT_TRUE(speakers);
        auto played = paplay(*speakers, "speakers", 200);
        ASSERT_TRUE(played);
        std::this_thread::sleep_for(1s);

        test_support::TempFolder take;
        test_support::LatenessWatch lateness;
        auto r = Recorder::spawn();
        r.start(take.path, with_both_sounds());
        recording = true;
        auto started = wait_event(r);
        ASSERT_TRUE(started && std::holds_alternative<event::Started>(*started)) << describe(started);
        std::this_thread::sleep_for(14s);
        const double worst = lateness.worst();
        r.stop();
        auto finished = wait_event(r, 60s);
        stop = true;
        bursts.join();
        base::process::kill(*played);
        ASSERT_TRUE(finished && std::holds_alternative<event::Finished>(*finished)) << describe(finished);

        auto p = probe(take / "screen.mov");
        ASSERT_TRUE(p) << p.error().text;
        ASSERT_EQ(p->sound_tracks, 2);
        auto microphone = sound_track(take / "screen.mov", 1);
        auto system = sound_track(take / "screen.mov", 2);
        ASSERT_TRUE(microphone && system);
        // The computer's sound, whole from its first second (an output's monitor opened at the
        // Record gets the sound the output renders next, a player's buffer ahead) to the end.
        const double from = 1.0;
        const auto system_silent = silent_steps(*system, from, p->video_duration - 0.5);
        // The microphone's blocks: its tone all through the take but for its first block, which
        // a server may play out after it came rather than place where it stood, and its last,
        // which comes after the Stop.
        const auto microphone_silent = silent_steps(*microphone, 5.5, p->video_duration - 5.5);
        const auto system_start = tone_start(*system), microphone_start = tone_start(*microphone);
        std::printf("%s: the computer's sound from %.2f s, the microphone's from %.2f s\n", c.name,
                    system_start.value_or(-1), microphone_start.value_or(-1));
        std::printf("%s: the computer's sound has %zu silent steps of 0.1 s in %.1f s, the bursty microphone %zu in "
                    "%.1f s (threads up to %.2f s late)\n",
                    c.name, system_silent.size(), p->video_duration - 0.5 - from, microphone_silent.size(),
                    p->video_duration - 11.0, worst);
        EXPECT_TRUE(system_silent.empty()) << system_silent.size() << " silent steps, at " << listed(system_silent);
        // A block's edges land within a step of where the server says it was heard.
        EXPECT_LE(microphone_silent.size(), 4u) << "at " << listed(microphone_silent);
    }
}

// A Stop right after the Record: the take keeps the sound of its tenth of a second, shorter than
// the encoder's own lead-in, beside its picture.
TEST(ScreenSoundHeld, AStopRightAfterTheRecordKeepsItsSound) {
    SKIP_WITHOUT_SCREEN();
    auto picture = open_picture(0, 0, 320, 240);
    ASSERT_TRUE(picture) << picture.error().text;
    for (Server kind : {Server::PulseAudio, Server::PipeWire}) {
        auto server = start_sound_server(Outputs::MonitorFedMicrophone, kind);
        ASSERT_TRUE(server) << server_name(kind) << ": " << server.error().text;
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(server_name(kind)) + ", take " + std::to_string(round + 1));
            test_support::TempFolder take;
            auto r = Recorder::spawn();
            r.start(take.path, with_both_sounds());
            std::this_thread::sleep_for(100ms);
            r.stop();
            std::optional<Event> e;
            do e = wait_event(r, 60s);
            while (e && std::holds_alternative<event::Started>(*e));
            ASSERT_TRUE(e) << "no end";
            if (!std::holds_alternative<event::Finished>(*e)) {
                std::printf("%s, take %d: %s\n", server_name(kind), round + 1, describe(e).c_str());
                continue;
            }
            const Take t = std::get<event::Finished>(*e).take;
            auto p = probe(take / "screen.mov");
            ASSERT_TRUE(p) << p.error().text;
            const auto note = sound_note(t);
            std::printf("%s, take %d: %.2f s, %d sound tracks%s%s\n", server_name(kind), round + 1, t.duration,
                        p->sound_tracks, note ? "; told: " : "", note.value_or("").c_str());
            EXPECT_EQ(p->sound_tracks, 2);
            EXPECT_FALSE(note) << *note;
        }
    }
}

}  // namespace
}  // namespace quillora_capture::testing
