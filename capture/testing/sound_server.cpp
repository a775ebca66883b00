#include "capture/testing/sound_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace quillora_capture::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

SoundServer::~SoundServer() {
    base::process::kill(daemon);
}

base::Result<std::unique_ptr<SoundServer>> start_sound_server(Outputs outputs) {
    auto s = std::make_unique<SoundServer>();
    s->folder = std::make_unique<test_support::TempFolder>();
    fs::path home = *s->folder / "home", runtime = *s->folder / "run";
    fs::create_directories(home);
    fs::create_directories(runtime / "pulse");
    fs::permissions(runtime, fs::perms::owner_all);
    s->socket = runtime / "pulse" / "native";
    std::string config = "load-module module-native-protocol-unix socket=" + s->socket.string() + " auth-anonymous=1\n";
    if (outputs == Outputs::Speakers) {
        s->feed = runtime / "feed.pipe";
        config += "load-module module-null-sink sink_name=speakers\n"
                  "load-module module-pipe-source source_name=feed file=" + s->feed.string() +
                  " format=s16le rate=48000 channels=1\n"
                  "set-default-sink speakers\n"
                  "set-default-source feed\n";
    } else if (outputs == Outputs::Unread) {
        config += "load-module module-pipe-sink sink_name=unread file=" + (runtime / "unread.pipe").string() + "\n"
                  "set-default-sink unread\n";
    } else {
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
    c.argv = {"pulseaudio", "-n", "-F", (*s->folder / "server.pa").string(), "--daemonize=no", "--exit-idle-time=-1",
              "--use-pid-file=no", "--disable-shm=yes"};
    c.output = base::process::Out::Null;
    c.error = base::process::Out::Null;
    s->daemon = TRY(base::process::spawn(c));
    // Ready once a client gets an answer.
    bool up = test_support::eventually(
        [] {
            base::process::Command info;
            info.argv = {"pactl", "info"};
            info.timeout = 2s;
            auto f = base::process::run(info);
            return f && f->ok();
        },
        20s);
    if (!up) return base::fail("The sound server didn't start.");
    return s;
}

Feeder::Feeder(const fs::path& pipe) {
    thread = std::thread([this, pipe] {
        int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) return;
        // The source reads only while something records: what is written meanwhile waits in the
        // pipe and would reach the recording late. A small pipe and dropping what doesn't fit
        // keep that backlog under 50 ms.
        ::fcntl(fd, F_SETPIPE_SZ, 4096);
        const int rate = 48000;
        auto start = std::chrono::steady_clock::now();
        long long written = 0;
        std::vector<int16_t> chunk;
        while (!stop) {
            // Kept 20 ms ahead of real time, so the source never starves and never lags.
            double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            long long due = static_cast<long long>((elapsed + 0.02) * rate) - written;
            if (due > 0) {
                chunk.assign(size_t(due), 0);
                if (tone_on)
                    for (size_t i = 0; i < chunk.size(); ++i)
                        chunk[i] = int16_t(12000 * std::sin(2 * M_PI * 1000 * double(written + long(i)) / rate));
                ssize_t n = ::write(fd, chunk.data(), chunk.size() * 2);
                if (n < 0 && errno != EAGAIN) break;
                written += due;  // what didn't fit is dropped: real time goes on
            }
            std::this_thread::sleep_for(5ms);
        }
        ::close(fd);
    });
}

Feeder::~Feeder() {
    stop = true;
    if (thread.joinable()) thread.join();
}

base::Result<base::process::Child> play_tone(double seconds) {
    base::process::Command c;
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-re", "-f", "lavfi", "-i",
              "sine=frequency=1000:duration=" + std::to_string(seconds), "-f", "pulse", "-buffer_duration", "50", "-device", "speakers", "tone"};
    c.output = base::process::Out::Null;
    return base::process::spawn(c);
}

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

std::vector<double> tone_starts(const std::vector<int16_t>& samples) {
    // In blocks of 10 ms: a loud block after 20 quiet ones starts a tone, at its first loud sample.
    constexpr size_t block = 480, quiet_blocks = 20;
    constexpr int loud = 2000;
    std::vector<double> out;
    size_t quiet = quiet_blocks;
    for (size_t b = 0; b + block <= samples.size(); b += block) {
        size_t first = block, count = 0;
        for (size_t i = 0; i < block; ++i)
            if (std::abs(samples[b + i]) > loud) {
                first = std::min(first, i);
                ++count;
            }
        if (count < block / 4) {
            ++quiet;
            continue;
        }
        if (quiet >= quiet_blocks) out.push_back(double(b + first) / 48000.0);
        quiet = 0;
    }
    return out;
}

}  // namespace quillora_capture::testing
