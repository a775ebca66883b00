/*
 * Runs a private PulseAudio or PipeWire server for a test, feeds and plays tones through it, and
 * finds those tones again in what was recorded. start_sound_server lays out a temporary home and
 * runtime folder, points the environment at them and then starts the daemons, which inherit it;
 * the returned SoundServer owns folder, environment and processes. Feeder writes a microphone
 * signal into the server's pipe, while play_tone and play_tones play into the sink named speakers.
 * tone_level, tone_start and tone_starts then measure the level and timing of the result.
 */
#include "capture/testing/sound_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace quillora_capture::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The daemon goes first, then what it rests on, last started first. This body runs before the
// members are destroyed, so the processes are killed before the folder and environment they use
// are given up. A start that failed halfway ends here too, perhaps with fewer processes.
SoundServer::~SoundServer() {
    base::process::kill(daemon);
    for (auto it = beneath.rbegin(); it != beneath.rend(); ++it) base::process::kill(*it);
}

namespace {

// For daemons that run as long as the test: discarding both streams means they can't block on a
// pipe nobody empties.
base::Result<base::process::Child> spawn_quiet(std::vector<std::string> argv) {
    base::process::Command c;
    c.argv = std::move(argv);
    c.output = base::process::Out::Null;
    c.error = base::process::Out::Null;
    return base::process::spawn(c);
}

// `args` must hold at least the command, since the error message uses the first one. The server is
// found through the environment, so this works once start_sound_server has set it. A non-zero exit
// is a failure here.
base::Result<std::string> pactl(std::vector<std::string> args) {
    base::process::Command c;
    c.argv = {"pactl"};
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    c.timeout = 5s;
    auto f = TRY(base::process::run(c));
    if (!f.ok()) return base::fail("pactl " + args.front() + ": " + f.error);
    return f.output;
}

// Polled while a server starts. The short timeout keeps one hanging attempt from using up the 20 s
// the callers allow.
bool answers() {
    base::process::Command info;
    info.argv = {"pactl", "info"};
    info.timeout = 2s;
    auto f = base::process::run(info);
    return f && f->ok();
}

// PipeWire, WirePlumber and PipeWire's PulseAudio server on a session bus of their own, as a
// desktop starts them; the outputs and inputs are made through the PulseAudio server.
base::Result<void> start_pipewire(SoundServer& s, const fs::path& runtime, Outputs outputs) {
    // Each stage needs the one before: the bus, then PipeWire, then the session manager, then the
    // PulseAudio server that pactl talks to. A failure returns at once, and what was started is
    // already in `s` for its destructor to kill.
    const fs::path bus = runtime / "bus", bus_config = *s.folder / "bus.conf";
    test_support::write_text(
        bus_config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                    "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig><type>session</type>"
                    "<listen>unix:path=" + bus.string() + "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                    "</policy></busconfig>\n");
    s.beneath.push_back(TRY(spawn_quiet({"dbus-daemon", "--nofork", "--config-file=" + bus_config.string()})));
    // The socket is waited for because PipeWire, started below, may look for the bus straight
    // away.
    if (!test_support::eventually([&] { return fs::exists(bus); }, 20s)) return base::fail("The test's session bus didn't start.");
    // Kept in `s` rather than in a local, so the address outlasts this function and reaches the
    // processes started later.
    s.bus = std::make_unique<test_support::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus.string());
    s.beneath.push_back(TRY(spawn_quiet({"pipewire"})));
    if (!test_support::eventually([&] { return fs::exists(runtime / "pipewire-0"); }, 20s))
        return base::fail("PipeWire didn't start.");
    // The computer's own sound cards stay out: the test's outputs and inputs are all there are.
    const fs::path config = *s.folder / "home" / ".config";
    fs::create_directories(config / "wireplumber" / "main.lua.d");
    // Written before WirePlumber starts, because it reads its configuration at start.
    test_support::write_text(config / "wireplumber" / "main.lua.d" / "99-no-devices.lua",
                             "alsa_monitor.enabled = false\nbluez_monitor = bluez_monitor or {}\nbluez_monitor.enabled = false\n"
                             "v4l2_monitor = v4l2_monitor or {}\nv4l2_monitor.enabled = false\n"
                             "libcamera_monitor = libcamera_monitor or {}\nlibcamera_monitor.enabled = false\n");
    s.config = std::make_unique<test_support::ScopedEnv>("XDG_CONFIG_HOME", config.string());
    s.beneath.push_back(TRY(spawn_quiet({"wireplumber"})));
    // What the pipewire-pulse program runs: PipeWire's PulseAudio server module.
    const fs::path pulse = *s.folder / "pipewire-pulse.conf";
    // The address is s.socket, the place where PulseAudio clients look under XDG_RUNTIME_DIR, so
    // pactl and ffmpeg need no setting to find this server.
    test_support::write_text(pulse, "context.spa-libs = { support.* = support/libspa-support }\n"
                                    "context.modules = [\n"
                                    "  { name = libpipewire-module-rt flags = [ ifexists nofail ] }\n"
                                    "  { name = libpipewire-module-protocol-native }\n"
                                    "  { name = libpipewire-module-client-node }\n"
                                    "  { name = libpipewire-module-adapter }\n"
                                    "  { name = libpipewire-module-metadata }\n"
                                    "  { name = libpipewire-module-protocol-pulse args = { server.address = [ \"unix:" +
                                        s.socket.string() + "\" ] } }\n]\n");
    s.daemon = TRY(spawn_quiet({"pipewire", "-c", pulse.string()}));
    if (!test_support::eventually(answers, 20s)) return base::fail("PipeWire's PulseAudio server didn't start.");
    if (outputs == Outputs::NoDevices) return {};
    if (outputs == Outputs::MonitorFedMicrophone) {
        // Two sinks keep the paths apart: what is played into "voice" comes out of its monitor and
        // so out of "mic", while what is played into "speakers" doesn't reach the microphone.
        TRY_VOID(pactl({"load-module", "module-null-sink", "sink_name=speakers"}));
        TRY_VOID(pactl({"load-module", "module-null-sink", "sink_name=voice"}));
        TRY_VOID(pactl({"load-module", "module-remap-source", "source_name=mic", "master=voice.monitor"}));
        bool taken = test_support::eventually(
            [] {
                (void)pactl({"set-default-sink", "speakers"});
                (void)pactl({"set-default-source", "mic"});
                // The results of the two settings are ignored and the defaults are read back
                // instead, so an attempt made too early is simply repeated. The newline in the
                // comparison makes the whole name count: "mic2" isn't taken for "mic".
                auto sink = pactl({"get-default-sink"});
                auto source = pactl({"get-default-source"});
                return sink && source && sink->starts_with("speakers\n") && source->starts_with("mic\n");
            },
            20s);
        if (!taken) return base::fail("PipeWire didn't take the test's speakers and microphone as its defaults.");
        return {};
    }
    if (outputs != Outputs::Speakers) return base::fail("The test's PipeWire has speakers, a monitor-fed microphone or nothing.");
    // The pipe source reads the pipe that stands there.
    if (::mkfifo(s.feed.c_str(), 0600) != 0) return base::fail("The feed's pipe can't be made.");
    TRY_VOID(pactl({"load-module", "module-null-sink", "sink_name=speakers"}));
    // Format, rate and channels must match what Feeder writes, 16-bit mono at 48 kHz; otherwise
    // its tones would change in pitch and timing.
    TRY_VOID(pactl({"load-module", "module-pipe-source", "source_name=feed", "file=" + s.feed.string(), "format=s16le",
                    "rate=48000", "channels=1"}));
    // WirePlumber takes the defaults once it has seen the nodes.
    bool defaults = test_support::eventually(
        [] {
            (void)pactl({"set-default-sink", "speakers"});
            (void)pactl({"set-default-source", "feed"});
            auto sink = pactl({"get-default-sink"});
            auto source = pactl({"get-default-source"});
            return sink && source && sink->starts_with("speakers\n") && source->starts_with("feed\n");
        },
        20s);
    if (!defaults) return base::fail("PipeWire didn't take the test's speakers and feed as its defaults.");
    return {};
}

}  // namespace

// The SoundServer is built up step by step, and any early failure destroys it, ending whatever had
// been started. The caller keeps it for as long as sound is needed.
base::Result<std::unique_ptr<SoundServer>> start_sound_server(Outputs outputs, Server server) {
    auto s = std::make_unique<SoundServer>();
    s->folder = std::make_unique<test_support::TempFolder>();
    fs::path home = *s->folder / "home", runtime = *s->folder / "run";
    fs::create_directories(home);
    fs::create_directories(runtime / "pulse");
    // The runtime directory must belong to its user alone, as XDG_RUNTIME_DIR requires.
    fs::permissions(runtime, fs::perms::owner_all);
    s->socket = runtime / "pulse" / "native";
    if (server == Server::PipeWire) {
        // The feed's path is set for Speakers alone; with the other outputs it stays empty, and
        // there is no pipe for a Feeder.
        if (outputs == Outputs::Speakers) s->feed = runtime / "feed.pipe";
        s->home = std::make_unique<test_support::ScopedEnv>("HOME", home.string());
        s->runtime = std::make_unique<test_support::ScopedEnv>("XDG_RUNTIME_DIR", runtime.string());
        // PULSE_SERVER would take precedence over the runtime folder and could lead clients to
        // another server, so it is given no value.
        s->server = std::make_unique<test_support::ScopedEnv>("PULSE_SERVER", std::nullopt);
        TRY_VOID(start_pipewire(*s, runtime, outputs));
        return s;
    }
    // The socket module is loaded whatever the outputs, and NoDevices adds nothing to it.
    // Anonymous access spares clients the cookie file, which the fresh home doesn't have.
    std::string config = "load-module module-native-protocol-unix socket=" + s->socket.string() + " auth-anonymous=1\n";
    if (outputs == Outputs::Speakers) {
        // PulseAudio's pipe source makes the pipe itself, so there is no mkfifo as there is for
        // PipeWire.
        s->feed = runtime / "feed.pipe";
        config += "load-module module-null-sink sink_name=speakers\n"
                  "load-module module-pipe-source source_name=feed file=" + s->feed.string() +
                  " format=s16le rate=48000 channels=1\n"
                  "set-default-sink speakers\n"
                  "set-default-source feed\n";
    } else if (outputs == Outputs::MonitorFedMicrophone) {
        config += "load-module module-null-sink sink_name=speakers\n"
                  "load-module module-null-sink sink_name=voice\n"
                  "load-module module-remap-source source_name=mic master=voice.monitor\n"
                  "set-default-sink speakers\n"
                  "set-default-source mic\n";
    } else if (outputs == Outputs::Unread) {
        // What is played goes into a pipe that nothing here reads.
        config += "load-module module-pipe-sink sink_name=unread file=" + (runtime / "unread.pipe").string() + "\n"
                  "set-default-sink unread\n";
    } else if (outputs == Outputs::FallbackOnly) {
        // What a computer without a sound card runs: the module that keeps one sink there,
        // with the idle suspending and the stream restoring of the distributions' set-up.
        config += "load-module module-stream-restore\n"
                  "load-module module-always-sink\n"
                  "load-module module-intended-roles\n"
                  "load-module module-suspend-on-idle\n"
                  "load-module module-role-cork\n";
    }
    test_support::write_text(*s->folder / "server.pa", config);
    s->home = std::make_unique<test_support::ScopedEnv>("HOME", home.string());
    s->runtime = std::make_unique<test_support::ScopedEnv>("XDG_RUNTIME_DIR", runtime.string());
    s->server = std::make_unique<test_support::ScopedEnv>("PULSE_SERVER", std::nullopt);
    base::process::Command c;
    // -n leaves out the system's start script and -F runs the one just written. Without
    // --exit-idle-time=-1 the server could end between two clients, and --daemonize=no keeps it
    // our direct child, so that killing `daemon` reaches it.
    c.argv = {"pulseaudio", "-n", "-F", (*s->folder / "server.pa").string(), "--daemonize=no", "--exit-idle-time=-1",
              "--use-pid-file=no", "--disable-shm=yes"};
    c.output = base::process::Out::Null;
    c.error = base::process::Out::Null;
    s->daemon = TRY(base::process::spawn(c));
    // Ready once a client gets an answer.
    bool up = test_support::eventually(answers, 20s);
    if (!up) return base::fail("The sound server didn't start.");
    return s;
}

Feeder::Feeder(const fs::path& pipe, double frequency) {
    // The path and frequency are captured by value, because the thread goes on after the
    // constructor's arguments have gone.
    thread = std::thread([this, pipe, frequency] {
        // Opening a pipe for writing with O_NONBLOCK fails when nobody has it open for reading.
        // The server's source must therefore be up first; otherwise the thread ends and nothing is
        // fed.
        int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) return;
        // The source reads only while something records: what is written meanwhile waits in the
        // pipe and would reach the recording late. A small pipe and dropping what doesn't fit
        // keep that backlog under 50 ms.
        ::fcntl(fd, F_SETPIPE_SZ, 4096);
        // At this rate the 4096 bytes of the pipe hold 2048 samples, about 43 ms.
        const int rate = 48000;
        auto start = std::chrono::steady_clock::now();
        long long written = 0;
        std::vector<int16_t> chunk;
        while (!stop) {
            // Kept 20 ms ahead of real time, so the source never starves and never lags.
            double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Counted from the start rather than from the last round, so late wake-ups don't add
            // up. With 1 s elapsed and 47760 samples written, (1 + 0.02) × 48000 − 47760 = 1200
            // samples are due, 25 ms of sound.
            long long due = static_cast<long long>((elapsed + 0.02) * rate) - written;
            if (due > 0) {
                // With the tone off, the zeros are written all the same: silence keeps the
                // stream's time running. The sine is worked out from `written`, so its phase
                // carries on from chunk to chunk.
                chunk.assign(size_t(due), 0);
                if (tone_on)
                    for (size_t i = 0; i < chunk.size(); ++i)
                        chunk[i] = int16_t(12000 * std::sin(2 * M_PI * frequency * double(written + long(i)) / rate));
                ssize_t n = ::write(fd, chunk.data(), chunk.size() * 2);
                // EAGAIN means the pipe is full, the normal state while nothing records; another
                // error ends the feeding.
                if (n < 0 && errno != EAGAIN) break;
                written += due;  // what didn't fit is dropped: real time goes on
            }
            std::this_thread::sleep_for(5ms);
        }
        ::close(fd);
    });
}

Feeder::~Feeder() {
    // The thread uses this object, so it must have ended before the members go. It sees `stop`
    // after its current round, which sleeps for 5 ms.
    stop = true;
    if (thread.joinable()) thread.join();
}

// Returns as soon as ffmpeg is started; the child plays on by itself. -re makes it send the tone
// at playing speed, and the short buffer keeps it close to the moment of sending. A sink named
// speakers must exist.
base::Result<base::process::Child> play_tone(double seconds) {
    base::process::Command c;
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-re", "-f", "lavfi", "-i",
              "sine=frequency=1000:duration=" + std::to_string(seconds), "-f", "pulse", "-buffer_duration", "50", "-device", "speakers", "tone"};
    c.output = base::process::Out::Null;
    return base::process::spawn(c);
}

// A 1 kHz tone fills the first `tone` seconds of each period of `every`: with 1, 0.2 and 5 it
// sounds from 0 to 0.2 s, from 1 to 1.2 s and so on, five times. For tone_starts to tell them
// apart, the silence between must hold 20 whole quiet blocks, a little over 0.2 s.
base::Result<base::process::Child> play_tones(double every, double tone, double length) {
    auto n = [](double v) { return std::to_string(v); };
    base::process::Command c;
    // Written ahead into a long buffer, the tones are timed by the sink's clock, as a player's
    // would be, not by when a busy computer lets this ffmpeg run.
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
              "aevalsrc='if(lt(mod(t," + n(every) + ")," + n(tone) + "),0.4*sin(2*PI*1000*t),0)':s=48000:d=" + n(length),
              "-f", "pulse", "-buffer_duration", "2000", "-device", "speakers", "tones"};
    c.output = base::process::Out::Null;
    c.error = base::process::Out::Null;
    return base::process::spawn(c);
}

// The mean level, in decibels, of a 50 Hz wide band around `frequency`, over the whole length of
// the sound tracks mixed together. Silence around a tone therefore lowers the figure.
base::Result<double> tone_level(const fs::path& file, double frequency) {
    auto run = [](std::vector<std::string> argv) -> base::Result<std::string> {
        base::process::Command c;
        c.argv = std::move(argv);
        c.timeout = 60s;
        auto f = TRY(base::process::run(c));
        if (!f.ok()) return base::fail("ffmpeg: " + f.error);
        // volumedetect reports in ffmpeg's log, which goes to the error stream, so that is the
        // text handed back. For the same reason the call below doesn't quieten the log with -v
        // error.
        return f.error;
    };
    base::process::Command probe;
    probe.argv = {"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries", "stream=index", "-of", "csv=p=0",
                  file.string()};
    probe.timeout = 60s;
    auto listed = TRY(base::process::run(probe));
    size_t tracks = 0;
    for (char ch : listed.output) tracks += ch == '\n';
    if (tracks == 0) return base::fail(file.string() + " holds no sound");
    std::string graph;
    // Two tracks and 1000 Hz give "[0:a:0][0:a:1]amix=inputs=2:normalize=0,bandpass=f=1000...".
    // With normalize=0 the tracks are added as they are, so the level doesn't fall as their number
    // grows.
    for (size_t k = 0; k < tracks; ++k) graph += "[0:a:" + std::to_string(k) + "]";
    char band[160];
    std::snprintf(band, sizeof band, "amix=inputs=%zu:normalize=0,bandpass=f=%g:width_type=h:w=50,volumedetect", tracks,
                  frequency);
    graph += band;
    const std::string said = TRY(run({"ffmpeg", "-hide_banner", "-nostdin", "-i", file.string(), "-filter_complex", graph,
                                      "-f", "null", "-"}));
    const auto at = said.find("mean_volume: ");
    if (at == std::string::npos) return base::fail("ffmpeg told no level");
    // 13 is the length of "mean_volume: ". From "mean_volume: -23.4 dB" stod takes -23.4 and stops
    // at the space.
    return std::stod(said.substr(at + 13));
}

std::optional<double> tone_start(const std::vector<int16_t>& samples) {
    size_t run = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        // A wave passes through zero twice a period, so a run that has begun counts on through
        // quieter samples. It starts at the first sample beyond 2000.
        run = std::abs(samples[i]) > 2000 || (run > 0 && run < 480) ? run + 1 : 0;
        // i + 1 − run is the index where the run began: a first loud sample at 4800 makes the run
        // reach 480 at i = 5279, and the answer is 0.1 s. With fewer than 480 samples from there
        // on, there is no answer.
        if (run >= 480) return double(i + 1 - run) / 48000.0;
    }
    return std::nullopt;
}

std::vector<double> tone_starts(const std::vector<int16_t>& samples) {
    // In blocks of 10 ms: a loud block after 20 quiet ones starts a tone, at its first loud sample.
    constexpr size_t block = 480, quiet_blocks = 20;
    constexpr int loud = 2000;
    std::vector<double> out;
    // Starting as if 20 quiet blocks had passed lets a tone at the very beginning count.
    size_t quiet = quiet_blocks;
    // A last block of fewer than 480 samples isn't looked at.
    for (size_t b = 0; b + block <= samples.size(); b += block) {
        size_t first = block, count = 0;
        for (size_t i = 0; i < block; ++i)
            if (std::abs(samples[b + i]) > loud) {
                first = std::min(first, i);
                ++count;
            }
        // Under 120 loud samples a block is quiet, so a short click starts nothing. A tone that
        // begins near the end of a block is therefore reported from the next one, a few
        // milliseconds late.
        if (count < block / 4) {
            ++quiet;
            continue;
        }
        // With b = 48000 and first = 24 the start is 48024 / 48000 = 1.0005 s. A loud block after
        // a shorter pause belongs to the same tone and adds nothing.
        if (quiet >= quiet_blocks) out.push_back(double(b + first) / 48000.0);
        quiet = 0;
    }
    return out;
}

}  // namespace quillora_capture::testing
