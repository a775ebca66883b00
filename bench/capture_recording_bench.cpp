// Recording figures on an X server of the benchmark's own (1920 × 1080): how long a Start takes
// to reach Started and a Stop to reach Finished, what the
// pointer sampler costs, and how long listing 100 windows takes. Then recordings of 5 s and 15 s
// at 1920 × 1080 and 2880 × 1800, 30 and 60 fps, quiet and beside eight busy loops: the
// recorder's processor share, its peak memory (both ffmpegs, sampled every 100 ms), the take's
// length against the wall time, the frames left out, the longest standstill and whether the
// window shows its notice about them; a table of the last three ends the run.
//   build/bench/capture_recording_bench            (QUILLORA_BENCH_SECONDS: lengths, "5,15")
//   build/bench/capture_recording_bench busy       (only the recordings; QUILLORA_BENCH_SIZES=1920x1080,
//                                                   QUILLORA_BENCH_LOOPS=0 for the quiet ones alone)
//   build/bench/capture_recording_bench sound      (the computer's sound over 3 minutes under ten busy
//                                                   loops; QUILLORA_BENCH_SECONDS: its length)
//   build/bench/capture_recording_bench start      (6 s with the microphone and the computer's sound on
//                                                   a named null sink and on the fallback sink, quiet
//                                                   and beside eight busy loops: the picture's first
//                                                   frame and longest gap)
//   build/bench/capture_recording_bench wayland    (the Wayland row: a headless GNOME desktop's screen
//                                                   sharing, 1920 × 1080 at 30 and 60 fps, quiet and
//                                                   beside eight busy loops)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdlib.h>
#include <atomic>
#include <fstream>
#include <optional>
#include <string>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/process.h"
#include "capture/x11/platform.h"
#include "capture/pointer.h"
#include "capture/recorder.h"
#include "capture/sources.h"
#include "capture/take.h"
#include "capture/testing/busy_loops.h"
#include "capture/testing/screen.h"
#include "capture/testing/sound_server.h"
#include "capture/testing/wayland_desktop.h"
#include "capture/desktop.h"

namespace {
using namespace quillora_capture;
using testing::BusyLoops;
using Clock = std::chrono::steady_clock;

// A folder of its own under the system's temporary folder, removed at the end.
struct Folder {
    std::filesystem::path path;
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillora-bench.XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

base::Result<base::process::Child> start_server(const std::string& size = "1920x1080") {
    base::process::Command c;
    c.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", size + "x24", "-nolisten", "tcp"};
    c.output = base::process::Out::Stream;
    c.error = base::process::Out::Null;
    c.own_group = true;
    auto server = TRY(base::process::spawn(c));
    std::string number;
    char buffer[64];
    while (number.find('\n') == std::string::npos) {
        size_t n = TRY(base::process::read(server, buffer));
        if (n == 0) return base::fail("Xvfb ended.");
        number.append(buffer, n);
    }
    setenv("DISPLAY", (":" + number.substr(0, number.find('\n'))).c_str(), 1);
    return server;
}

std::optional<Event> wait_event(const Recorder& r) {
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
        if (auto e = r.try_event()) return e;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

// A recorder started into `folder` at 60 fps with the computer's sound, and the microphone when
// asked; none when it didn't say it started.
std::optional<Recorder> started_with_sound(const std::filesystem::path& folder, bool microphone) {
    Options o;
    o.microphone = microphone;
    o.system_audio = true;
    o.fps = 60;
    auto r = Recorder::spawn();
    r.start(folder, o);
    auto e = wait_event(r);
    if (!e || !std::holds_alternative<event::Started>(*e)) return std::nullopt;
    return r;
}

void start_and_stop() {
    double start_sum = 0, stop_sum = 0;
    const int runs = 5;
    auto r = Recorder::spawn();
    for (int i = 0; i < runs; ++i) {
        Folder take;
        Options o;
        o.microphone = false;
        o.fps = 60;
        auto asked = Clock::now();
        r.start(take.path, o);
        auto e = wait_event(r);
        if (!e || !std::holds_alternative<event::Started>(*e)) {
            auto* f = e ? std::get_if<event::Failed>(&*e) : nullptr;
            return (void)std::printf("start failed: %s\n", f ? f->text.c_str() : e ? "another event" : "no event");
        }
        start_sum += seconds(Clock::now() - asked);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        auto stopped = Clock::now();
        r.stop();
        e = wait_event(r);
        if (!e || !std::holds_alternative<event::Finished>(*e)) return (void)std::printf("stop failed\n");
        stop_sum += seconds(Clock::now() - stopped);
    }
    std::printf("Start → Started: %.3f s (mean of %d, no sound)\n", start_sum / runs, runs);
    std::printf("Stop → Finished: %.3f s\n", stop_sum / runs);
}

void sampling() {
    auto started = Clock::now();
    auto logger = pointer::Logger::start(x11::pointer_reader);
    // A pointer that moves all the time adds a sample every tick.
    Display* d = XOpenDisplay(nullptr);
    auto until = Clock::now() + std::chrono::seconds(3);
    int x = 0;
    while (Clock::now() < until) {
        XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x++ % 1900, 500);
        XFlush(d);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    XCloseDisplay(d);
    auto raw = pointer::Logger::finish(std::move(logger));
    std::printf("Sampling: %.0f ticks a second\n", double(raw.samples.size()) / seconds(Clock::now() - started));
    // The sampler's own cost, with nothing else running in this process.
    auto cpu = [] {
        rusage r{};
        getrusage(RUSAGE_SELF, &r);
        return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    double before = cpu();
    auto quiet = pointer::Logger::start(x11::pointer_reader);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    pointer::Logger::finish(std::move(quiet));
    std::printf("Sampling cost: %.2f %% of a core\n", 100.0 * (cpu() - before) / 3.0);
}

void window_list() {
    Display* d = XOpenDisplay(nullptr);
    for (int i = 0; i < 100; ++i) {
        Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10 * i, 5 * i, 200, 150, 0, 0, 0);
        std::string title = "Window " + std::to_string(i);
        XStoreName(d, w, title.c_str());
        XClassHint cls{const_cast<char*>("bench"), const_cast<char*>("Bench")};
        XSetClassHint(d, w, &cls);
        XMapWindow(d, w);
    }
    XSync(d, False);
    double best = 1e9;
    size_t count = 0;
    for (int i = 0; i < 20; ++i) {
        auto t = Clock::now();
        count = windows().size();
        best = std::min(best, seconds(Clock::now() - t));
    }
    std::printf("windows() over %zu windows: %.1f ms (best of 20)\n", count, best * 1000);
    XCloseDisplay(d);
}

// Our ffmpeg children: (resident bytes, processor seconds) summed.
std::pair<double, double> children_use() {
    double rss = 0, cpu = 0;
    long tick = sysconf(_SC_CLK_TCK), page = sysconf(_SC_PAGESIZE);
    for (auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!stat || !std::getline(stat, line)) continue;
        auto close = line.rfind(')');
        if (close == std::string::npos || line.find("(ffmpeg)") == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid != getpid()) continue;
        std::string skip;
        for (int i = 0; i < 9; ++i) rest >> skip;  // fields 5–13
        double utime = 0, stime = 0;
        rest >> utime >> stime;
        cpu += (utime + stime) / double(tick);
        std::ifstream statm(entry.path() / "statm");
        long size = 0, resident = 0;
        statm >> size >> resident;
        rss += double(resident) * double(page);
    }
    return {rss, cpu};
}

// Keeps the screen changing: random rectangles over the whole root window, 60 times a second.
struct Painter {
    std::atomic<bool> stop{false};
    std::thread thread;
    Painter(int w, int h) {
        thread = std::thread([this, w, h] {
            Display* d = XOpenDisplay(nullptr);
            Window root = DefaultRootWindow(d);
            GC gc = XCreateGC(d, root, 0, nullptr);
            unsigned seed = 1;
            while (!stop) {
                for (int i = 0; i < 40; ++i) {
                    XSetForeground(d, gc, rand_r(&seed) & 0xffffff);
                    XFillRectangle(d, root, gc, rand_r(&seed) % w, rand_r(&seed) % h, 50 + rand_r(&seed) % 400,
                                   50 + rand_r(&seed) % 300);
                }
                XSync(d, False);
                std::this_thread::sleep_for(std::chrono::milliseconds(16));
            }
            XFreeGC(d, gc);
            XCloseDisplay(d);
        });
    }
    ~Painter() {
        stop = true;
        thread.join();
    }
};

// One line of the closing table.
struct Row {
    std::string size;
    double length = 0;
    uint32_t fps = 0;
    int loops = 0;
    std::optional<Take> take;
};

std::optional<Take> one_recording(int w, int h, uint32_t fps, int busy_loops, double length) {
    Painter painter(w, h);
    std::optional<BusyLoops> busy;
    if (busy_loops > 0) busy.emplace(busy_loops);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Folder take;
    Options o;
    o.microphone = false;
    o.fps = fps;
    auto r = Recorder::spawn();
    auto asked = Clock::now();
    r.start(take.path, o);
    auto e = wait_event(r);
    if (!e || !std::holds_alternative<event::Started>(*e)) return std::printf("start failed\n"), std::nullopt;
    auto started = Clock::now();
    double peak = 0, cpu = 0;
    while (seconds(Clock::now() - started) < length) {
        auto [rss, used] = children_use();
        peak = std::max(peak, rss);
        cpu = std::max(cpu, used);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    auto stopped = Clock::now();
    r.stop();
    // The drain at the stop counts too.
    std::optional<Event> done;
    while (!(done = r.try_event())) {
        auto [rss, used] = children_use();
        peak = std::max(peak, rss);
        cpu = std::max(cpu, used);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    double saving = seconds(Clock::now() - stopped);
    if (!std::holds_alternative<event::Finished>(*done)) {
        auto* f = std::get_if<event::Failed>(&*done);
        std::printf("%dx%d@%u: failed: %s\n", w, h, fps, f ? f->text.c_str() : "?");
        return std::nullopt;
    }
    Take t = std::get<event::Finished>(*done).take;
    std::printf("%dx%d @%2u fps, %2d busy loops: cpu %.2f cores, peak %4.0f MB, take %.2f s for %.2f–%.2f s of "
                "wall time (Start–Stop %.2f), stop to saved %.2f s, left out %llu of %llu (%.1f %%), longest gap "
                "%.3f s, notice %s\n",
                w, h, fps, busy_loops, cpu / seconds(stopped - asked), peak / 1e6, t.duration, seconds(stopped - started),
                seconds(stopped - asked), seconds(stopped - asked), saving, (unsigned long long)t.left_out,
                (unsigned long long)t.frames, t.frames ? 100.0 * double(t.left_out) / double(t.frames) : 0.0,
                t.longest_gap, visibly_left_out(t) ? "shown" : "none");
    std::fflush(stdout);
    return t;
}

void table(const std::vector<Row>& rows) {
    std::printf("\n| size | length | fps | busy loops | frames left out | longest gap | notice |\n"
                "|---|---|---|---|---|---|---|\n");
    for (const auto& r : rows) {
        if (!r.take) {
            std::printf("| %s | %.0f s | %u | %d | failed | | |\n", r.size.c_str(), r.length, r.fps, r.loops);
            continue;
        }
        const Take& t = *r.take;
        std::printf("| %s | %.0f s | %u | %d | %llu of %llu (%.1f %%) | %.3f s | %s |\n", r.size.c_str(), r.length, r.fps,
                    r.loops, (unsigned long long)t.left_out, (unsigned long long)t.frames,
                    t.frames ? 100.0 * double(t.left_out) / double(t.frames) : 0.0, t.longest_gap,
                    visibly_left_out(t) ? "shown" : "none");
    }
}

void busy_recordings() {
    const char* env = std::getenv("QUILLORA_BENCH_SECONDS");
    std::vector<double> lengths;
    std::stringstream length_list(env ? env : "5,15");
    for (std::string l; std::getline(length_list, l, ',');) lengths.push_back(std::atof(l.c_str()));
    const char* sizes_env = std::getenv("QUILLORA_BENCH_SIZES");
    std::string sizes = sizes_env ? sizes_env : "1920x1080,2880x1800";
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    std::printf("Load average before: %s\n", load.c_str());
    std::stringstream list(sizes);
    std::vector<Row> rows;
    for (std::string size; std::getline(list, size, ',');) {
        int w = 0, h = 0;
        if (std::sscanf(size.c_str(), "%dx%d", &w, &h) != 2) continue;
        auto server = start_server(size);
        if (!server) return (void)std::printf("%s\n", server.error().text.c_str());
        const char* loops_env = std::getenv("QUILLORA_BENCH_LOOPS");
        std::vector<int> loop_counts = loops_env ? std::vector<int>{std::atoi(loops_env)} : std::vector<int>{0, 8};
        for (double length : lengths)
            for (uint32_t fps : {30u, 60u})
                for (int loops : loop_counts)
                    rows.push_back({size, length, fps, loops, one_recording(w, h, fps, loops, length)});
        base::process::kill(*server);
        base::process::wait(*server);
    }
    table(rows);
}

// The computer's sound through a sound server of the bench's own while ten busy loops run: a
// tone every 10 s must be heard every 10 s, and the sound must last as long as the picture.
void sound_in_step() {
    const char* env = std::getenv("QUILLORA_BENCH_SECONDS");
    double length = env ? std::atof(env) : 180;
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    std::printf("Load average before: %s\n", load.c_str());
    auto server = start_server();
    if (!server) return (void)std::printf("%s\n", server.error().text.c_str());
    auto sound = testing::start_sound_server();
    if (!sound) return (void)std::printf("%s\n", sound.error().text.c_str());
    {
        Painter painter(1920, 1080);
        BusyLoops busy(10);
        Folder take;
        auto r = started_with_sound(take.path, false);
        if (!r) return (void)std::printf("start failed\n");
        auto tones = testing::play_tones(10, 0.3, length);
        if (!tones) return (void)std::printf("%s\n", tones.error().text.c_str());
        std::this_thread::sleep_for(std::chrono::duration<double>(length));
        auto stopped = Clock::now();
        r->stop();
        auto done = wait_event(*r);
        double saving = seconds(Clock::now() - stopped);
        base::process::wait(*tones);
        if (!done || !std::holds_alternative<event::Finished>(*done)) return (void)std::printf("stop failed\n");
        Take t = std::get<event::Finished>(*done).take;
        auto p = testing::probe(take.path / "screen.mov");
        auto track = testing::sound_track(take.path / "screen.mov", 1);
        if (!p || !track) return (void)std::printf("the take could not be read\n");
        auto heard = testing::tone_starts(*track);
        double shortest = 1e9, longest = 0;
        for (size_t i = 1; i < heard.size(); ++i) {
            shortest = std::min(shortest, heard[i] - heard[i - 1]);
            longest = std::max(longest, heard[i] - heard[i - 1]);
        }
        std::printf("1920x1080 @60 fps, 10 busy loops, %.0f s: %zu tones heard, %.3f–%.3f s apart (10 s played); "
                    "sound %.3f s, video %.3f s (%+.0f ms); stop to saved %.2f s; left out %llu of %llu (%.1f %%)\n",
                    length, heard.size(), heard.size() > 1 ? shortest : 0.0, longest, double(track->size()) / 48000.0,
                    p->video_duration, 1000 * (double(track->size()) / 48000.0 - p->video_duration), saving,
                    (unsigned long long)t.left_out, (unsigned long long)t.frames,
                    t.frames ? 100.0 * double(t.left_out) / double(t.frames) : 0.0);
    }
    base::process::kill(*server);
    base::process::wait(*server);
}

// The Wayland row: the picture from a headless GNOME desktop's screen sharing, the pointer moving
// over a full-screen client; the first start answers the desktop's dialog, the others use its token.
void wayland_recordings() {
    desktop::tell(desktop::Kind::Wayland);
    Folder runtime;
    auto d = testing::start_wayland_desktop(runtime.path / "run");
    if (!d) return (void)std::printf("the Wayland desktop didn't start: %s\n", d.error().text.c_str());
    if (auto shown = testing::show_halves(*d); !shown) return (void)std::printf("%s\n", shown.error().text.c_str());
    // The cpu is the recording's: this process (the stream, the pump, the pointer) and its ffmpegs.
    std::printf("\n| Wayland | fps | busy loops | Start to Started | frames kept a second | frames left out | longest gap | cpu (cores) | stop to saved |\n"
                "|---|---|---|---|---|---|---|---|---|\n");
    bool dialog = true;
    for (int loops : {0, 8}) {
        for (uint32_t fps : {30u, 60u}) {
            std::optional<BusyLoops> busy;
            if (loops > 0) busy.emplace(loops);
            Folder take;
            Options o;
            o.microphone = false;
            o.fps = fps;
            auto r = Recorder::spawn();
            auto self_cpu = [] {
                rusage u{};
                getrusage(RUSAGE_SELF, &u);
                return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
            };
            const double cpu_before = self_cpu();
            auto asked = Clock::now();
            r.start(take.path, o);
            if (dialog) {
                if (auto answered = testing::answer_dialog(*d, true); !answered)
                    return (void)std::printf("%s\n", answered.error().text.c_str());
                dialog = false;
            }
            auto e = wait_event(r);
            if (!e || !std::holds_alternative<event::Started>(*e)) return (void)std::printf("start failed\n");
            auto started = Clock::now();
            double children = 0;
            for (int i = 0; seconds(Clock::now() - started) < 5; ++i) {
                (void)testing::move_pointer(*d, 100 + (i * 37) % 1700, 100 + (i * 23) % 900);
                children = std::max(children, children_use().second);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            auto stopped = Clock::now();
            r.stop();
            std::optional<Event> done;
            while (!(done = r.try_event())) {
                children = std::max(children, children_use().second);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            const double saving = seconds(Clock::now() - stopped);
            if (!std::holds_alternative<event::Finished>(*done)) return (void)std::printf("the recording failed\n");
            auto probed = testing::probe(take.path / "screen.mov");
            const double kept = probed && probed->video_duration > 0 ? double(probed->frames) / probed->video_duration : 0;
            // Beside busy loops of this process its own share can't be told from theirs.
            char cpu[32] = "shared with the loops";
            if (loops == 0)
                std::snprintf(cpu, sizeof cpu, "%.2f", (self_cpu() - cpu_before + children) / seconds(stopped - asked));
            const Take& t = std::get<event::Finished>(*done).take;
            std::printf("| 1920×1080 | %u | %d | %.2f s | %.1f | %llu of %llu (%.1f %%) | %.3f s | %s | %.2f s |\n", fps,
                        loops, seconds(started - asked), kept, (unsigned long long)t.left_out, (unsigned long long)t.frames,
                        t.frames ? 100.0 * double(t.left_out) / double(t.frames) : 0.0, t.longest_gap, cpu, saving);
            std::fflush(stdout);
        }
    }
}

// Display recordings of 6 s at 60 fps with the microphone and the computer's sound, on a sound
// server with a named null sink as its output and on one with only its fallback sink (idle
// sinks suspended), quiet and beside eight busy loops: when the first frame comes, the longest
// time between two frames, the frames left out and whether the notice would show, and how long
// the sound stood still.
void sound_at_start() {
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    std::printf("Load average before: %s\n", load.c_str());
    auto server = start_server();
    if (!server) return (void)std::printf("%s\n", server.error().text.c_str());
    struct Kind {
        const char* name;
        testing::Outputs outputs;
    };
    for (Kind kind : {Kind{"named null sink", testing::Outputs::Speakers}, Kind{"fallback sink", testing::Outputs::FallbackOnly}}) {
        auto sound = testing::start_sound_server(kind.outputs);
        if (!sound) return (void)std::printf("%s\n", sound.error().text.c_str());
        std::optional<testing::Feeder> feeder;
        if (!(*sound)->feed.empty()) feeder.emplace((*sound)->feed);
        for (int loops : {0, 8})
            for (int round = 0; round < 2; ++round) {
                Painter painter(1920, 1080);
                std::optional<BusyLoops> busy;
                if (loops > 0) busy.emplace(loops);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                Folder take;
                auto r = started_with_sound(take.path, true);
                if (!r) return (void)std::printf("start failed\n");
                std::this_thread::sleep_for(std::chrono::seconds(6));
                r->stop();
                auto done = wait_event(*r);
                if (!done || !std::holds_alternative<event::Finished>(*done)) return (void)std::printf("stop failed\n");
                Take t = std::get<event::Finished>(*done).take;
                auto times = testing::frame_times(take.path / "screen.mov");
                auto p = testing::probe(take.path / "screen.mov");
                if (!times || times->empty() || !p) return (void)std::printf("the take could not be read\n");
                double longest = 0, longest_at = 0;
                for (size_t i = 1; i < times->size(); ++i)
                    if ((*times)[i] - (*times)[i - 1] > longest) {
                        longest = (*times)[i] - (*times)[i - 1];
                        longest_at = (*times)[i - 1];
                    }
                std::printf("%s, %d busy loops: %.2f s, first frame at %.3f s, longest between frames %.3f s (from %.2f s), "
                            "left out %llu of %llu, notice %s, %d sound tracks, sound stood %.2f s%s\n",
                            kind.name, loops, t.duration, times->front(), longest, longest_at, (unsigned long long)t.left_out,
                            (unsigned long long)t.frames, visibly_left_out(t) ? "shown" : "none", p->sound_tracks,
                            t.sound_stood, t.sound_failure ? (", sound failed: " + *t.sound_failure).c_str() : "");
                std::fflush(stdout);
            }
    }
    base::process::kill(*server);
    base::process::wait(*server);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "wayland") return wayland_recordings(), 0;
    if (argc > 1 && std::string(argv[1]) == "busy") return busy_recordings(), 0;
    if (argc > 1 && std::string(argv[1]) == "sound") return sound_in_step(), 0;
    if (argc > 1 && std::string(argv[1]) == "start") return sound_at_start(), 0;
    auto server = start_server();
    if (!server) return std::printf("%s\n", server.error().text.c_str()), 1;
    start_and_stop();
    sampling();
    window_list();
    base::process::kill(*server);
    base::process::wait(*server);
    busy_recordings();
    return 0;
}
