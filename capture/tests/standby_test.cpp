// The computer's sound kept ready for a Record: only an output's monitor (or an input it feeds),
// only by its name, following the server's defaults and its restarts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/process.h"
#include "base/testing/temp_folder.h"
#include "capture/sound/standby.h"
#include "capture/testing/sound_server.h"
#include "capture/tests/screen_support.h"

namespace quillora_capture::testing {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

base::Result<std::string> pactl(std::vector<std::string> args) {
    base::process::Command c;
    c.argv = {"pactl"};
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    c.error = base::process::Out::Collect;
    c.timeout = 5s;
    auto f = TRY(base::process::run(c));
    if (!f.ok()) return base::fail("pactl " + args.front() + ": " + f.error);
    return f.output;
}

// This process and its children (the recording's ffmpegs).
std::set<std::string> ours() {
    std::set<std::string> out{std::to_string(::getpid())};
    for (auto& e : fs::directory_iterator("/proc")) {
        std::ifstream stat(e.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == ::getpid())
            out.insert(e.path().filename().string());
    }
    return out;
}

// The sources this process records from, by name, one entry a stream; none when the server
// can't be read.
std::optional<std::multiset<std::string>> held() {
    auto outputs = pactl({"-f", "json", "list", "source-outputs"});
    auto sources = pactl({"-f", "json", "list", "sources"});
    if (!outputs || !sources) return std::nullopt;
    try {
        std::map<long long, std::string> names;
        for (auto& s : nlohmann::json::parse(*sources)) names[s.value("index", -1LL)] = s.value("name", "");
        const auto pids = ours();
        std::multiset<std::string> out;
        for (auto& o : nlohmann::json::parse(*outputs)) {
            std::string pid;
            if (o.contains("properties") && o["properties"].is_object())
                pid = o["properties"].value("application.process.id", "");
            if (pids.contains(pid)) out.insert(names[o.value("source", -1LL)]);
        }
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool holds(const std::string& source) {
    auto h = held();
    return h && h->contains(source);
}

// What the window does: asks for the standby at every turn.
struct Turns {
    std::atomic<bool> stop{false};
    std::thread thread;
    Turns() {
        thread = std::thread([this] {
            while (!stop) {
                sound::stand_by(true);
                std::this_thread::sleep_for(100ms);
            }
            sound::stand_by(false);
        });
    }
    ~Turns() {
        stop = true;
        thread.join();
    }
};

// The default input switched to a source that no output feeds, as when a headset is plugged in:
// nothing of the application records from it, while the window waits or while a take runs (its
// microphone stays on the input it began with).
TEST(Standby, NoStreamFollowsTheDefaultInputOntoAMicrophone) {
    struct Case {
        const char* name;
        Server server;
        bool recording;
    };
    const Case cases[] = {
        {"PulseAudio, waiting", Server::PulseAudio, false},
        {"PulseAudio, recording", Server::PulseAudio, true},
        {"PipeWire, waiting", Server::PipeWire, false},
        {"PipeWire, recording", Server::PipeWire, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.recording && !have_screen()) {
            GTEST_SKIP() << "The test's X screen couldn't be held.";
        }
        auto server = start_sound_server(Outputs::MonitorFedMicrophone, c.server);
        ASSERT_TRUE(server) << server.error().text;
        {
            Turns turns;
            // PulseAudio's monitors are held; PipeWire's hand a new stream the sound at once.
            if (c.server == Server::PulseAudio)
                ASSERT_TRUE(test_support::eventually([] { return holds("mic") && holds("speakers.monitor"); }, 10s));
            std::optional<Recorder> r;
            std::optional<Picture> picture;
            test_support::TempFolder take;
            if (c.recording) {
                auto opened = open_picture(0, 0, 320, 240);
                ASSERT_TRUE(opened) << opened.error().text;
                picture = std::move(*opened);
                Options options = silent(Area{0, 0, 320, 240});
                options.microphone = true;
                options.system_audio = true;
                r = Recorder::spawn();
                ASSERT_TRUE(recording_started(*r, take.path, options));
                ASSERT_TRUE(test_support::eventually([] { return holds("mic"); }, 10s));
            }
            // A source that no output feeds: PulseAudio's sine source; PipeWire's PulseAudio server
            // has none, and makes a virtual source instead.
            if (c.server == Server::PulseAudio)
                ASSERT_TRUE(pactl({"load-module", "module-sine-source", "source_name=sine"}));
            else
                ASSERT_TRUE(pactl({"load-module", "module-null-sink", "media.class=Audio/Source/Virtual", "sink_name=sine"}));
            ASSERT_TRUE(test_support::eventually([] { return pactl({"set-default-source", "sine"}).has_value(); }, 5s));
            const auto switched = std::chrono::steady_clock::now();
            ASSERT_TRUE(test_support::eventually(
                [] {
                    auto d = pactl({"get-default-source"});
                    return d && d->starts_with("sine\n");
                },
                5s));
            std::this_thread::sleep_until(switched + 1s);
            // Looked at for a while: a stream moved late is there as much as one moved at once.
            for (int look = 0; look < 5; ++look) {
                auto h = held();
                ASSERT_TRUE(h);
                EXPECT_FALSE(h->contains("sine")) << "a stream of the application records the microphone "
                                                  << (look * 0.2 + 1) << " s after it became the default";
                std::this_thread::sleep_for(200ms);
            }
            if (r) {
                r->stop();
                auto finished = wait_event(*r, 60s);
                EXPECT_TRUE(finished && std::holds_alternative<event::Finished>(*finished)) << describe(finished);
            }
            if (c.server == Server::PulseAudio && !c.recording) {
                // The input that is no longer the default is let go; the output's monitor stays.
                EXPECT_TRUE(test_support::eventually([] { return !holds("mic"); }, 2s));
                EXPECT_TRUE(holds("speakers.monitor"));
            }
        }
        EXPECT_TRUE(test_support::eventually([] {
            auto h = held();
            return h && h->empty();
        })) << "the standby let nothing go";
    }
}

// The standby follows the default output onto another output and lets go of the old one's monitor.
// On PulseAudio only: on PipeWire nothing is held (its server hands a new monitor the sound at once).
TEST(Standby, FollowsTheDefaultOutput) {
    auto server = start_sound_server(Outputs::Speakers, Server::PulseAudio);
    ASSERT_TRUE(server) << server.error().text;
    Turns turns;
    ASSERT_TRUE(test_support::eventually([] { return holds("speakers.monitor"); }, 10s));
    ASSERT_TRUE(pactl({"load-module", "module-null-sink", "sink_name=headphones"}));
    ASSERT_TRUE(pactl({"set-default-sink", "headphones"}));
    const auto changed = std::chrono::steady_clock::now();
    const bool followed = test_support::eventually(
        [] {
            auto h = held();
            return h && h->contains("headphones.monitor") && !h->contains("speakers.monitor");
        },
        5s);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - changed).count();
    std::printf("the new output's monitor held after %.2f s\n", took);
    ASSERT_TRUE(followed) << "held: " << held().value_or(std::multiset<std::string>{}).size() << " streams";
    EXPECT_LE(took, 2.0);
    EXPECT_EQ(held()->count("headphones.monitor"), 1u);
}

// A sound server that restarts (an update, a crash) finds the standby's stream open again soon.
// On PulseAudio only, as above.
TEST(Standby, OpenedAgainAfterTheServerRestarts) {
    auto server = start_sound_server(Outputs::Speakers, Server::PulseAudio);
    ASSERT_TRUE(server) << server.error().text;
    Turns turns;
    ASSERT_TRUE(test_support::eventually([] { return holds("speakers.monitor"); }, 10s));
    base::process::kill((*server)->daemon);
    (void)base::process::wait((*server)->daemon);
    // Down for a moment, as a restart is.
    std::this_thread::sleep_for(500ms);
    base::process::Command c;
    c.argv = {"pulseaudio", "-n", "-F", (*(*server)->folder / "server.pa").string(), "--daemonize=no",
              "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes"};
    c.output = base::process::Out::Null;
    c.error = base::process::Out::Null;
    auto again = base::process::spawn(c);
    ASSERT_TRUE(again) << again.error().text;
    (*server)->daemon = std::move(*again);
    ASSERT_TRUE(test_support::eventually([] { return pactl({"info"}).has_value(); }, 20s));
    const auto up = std::chrono::steady_clock::now();
    const bool reopened = test_support::eventually([] { return holds("speakers.monitor"); }, 10s);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - up).count();
    std::printf("opened again %.2f s after the server answered\n", took);
    ASSERT_TRUE(reopened) << "never opened again";
    EXPECT_LE(took, 2.0);
    EXPECT_EQ(held()->count("speakers.monitor"), 1u);
}

}  // namespace
}  // namespace quillora_capture::testing
