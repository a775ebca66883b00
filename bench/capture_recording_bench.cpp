// Recording figures on an X server of the benchmark's own (1920 × 1080): how long a Start takes
// to reach Started and a Stop to reach Finished, how many frames 10 s at 60 fps miss, what the
// pointer sampler costs, and how long listing 100 windows takes.
//   build/bench/capture_recording_bench
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdlib.h>
#include <regex>
#include <thread>

#include "base/process.h"
#include "capture/platform.h"
#include "capture/pointer.h"
#include "capture/recorder.h"
#include "capture/sources.h"

namespace {
using namespace quillora_capture;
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

base::Result<base::process::Child> start_server() {
    base::process::Command c;
    c.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"};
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
        if (!e || !std::holds_alternative<event::Started>(*e)) return (void)std::printf("start failed\n");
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

// The same command line as a recording, run for 10 s with the frame-rate filter's own count.
void frames_missed() {
    Folder take;
    platform::WriterSpec spec;
    spec.ffmpeg = *base::process::find_program("ffmpeg");
    spec.display = platform::display_name();
    spec.picture = platform::Picture{std::nullopt, 0, 0, 1920, 1080, 1920, 1080, 60, false};
    spec.file = take.path / "screen.mov";
    auto wall = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto args = platform::writer_arguments(spec, wall);
    for (auto& a : args)
        if (a == "error") a = "verbose";
    base::process::Command c;
    c.argv = {spec.ffmpeg.string(), "-t", "10"};
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    c.argv.insert(c.argv.begin() + 1, {"-nostdin"});
    auto f = base::process::run(c);
    if (!f) return (void)std::printf("ffmpeg failed\n");
    // The filter reports once per graph it was part of; the last report is the recording's.
    std::regex counts(R"((\d+) frames in, (\d+) frames out; (\d+) frames dropped, (\d+) frames duplicated)");
    long in = 0, out = 0, dup = 0;
    for (auto it = std::sregex_iterator(f->error.begin(), f->error.end(), counts); it != std::sregex_iterator(); ++it)
        if (std::stol((*it)[2]) > out) in = std::stol((*it)[1]), out = std::stol((*it)[2]), dup = std::stol((*it)[4]);
    if (out == 0) return (void)std::printf("no frame counts\n");
    std::regex drops(R"(drop_frames=(\d+))");
    long drop_frames = 0;
    for (auto it = std::sregex_iterator(f->output.begin(), f->output.end(), drops); it != std::sregex_iterator(); ++it)
        drop_frames = std::stol((*it)[1]);
    std::printf("10 s of 1920 × 1080 at 60 fps: %ld frames grabbed, %ld written, %ld filled in (%.1f %%), drop_frames %ld\n",
                in, out, dup, 100.0 * double(dup) / double(out), drop_frames);
}

void sampling() {
    auto started = Clock::now();
    auto logger = pointer::Logger::start();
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
    auto quiet = pointer::Logger::start();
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

}  // namespace

int main() {
    auto server = start_server();
    if (!server) return std::printf("%s\n", server.error().text.c_str()), 1;
    start_and_stop();
    frames_missed();
    sampling();
    window_list();
    return 0;
}
