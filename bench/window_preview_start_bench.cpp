// How soon the preview's picture moves after Space, in the application's real window under an
// Xvfb of its own, with a PulseAudio of its own whose only sink is the fallback "auto_null" that
// it makes on a computer without a sound card, beside it a null sink loaded by name, and where
// PipeWire with its PulseAudio server and WirePlumber are installed, those with a null sink. Each
// run opens the window on the take, leaves it loaded for 8 s or 30 s (a paused stream's clock ran
// on with the wall clock and held the start by about as long), or plays it 2 s and leaves it
// paused 10 s, presses Space and shoots the video's box every 0.25 s: the time until the picture
// moves, the first of three shots in a row that each differ from the one before (a held clock may
// let one frame through), and then the longest stand of the picture in the 4 s after that
// (shot every 0.1 s), for a recording with sound, an imported MP4 with AAC and a silent
// recording, alone and beside 8 busy loops. Figures are printed; nothing is asserted.
// Usage: window_preview_start_bench [runs], 10 runs by default.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/takes_import.h"
#include "app/window/start.h"
#include "base/process.h"
#include "bench/app_window.h"
#include "bench/recorded_take.h"
#include "capture/testing/busy_loops.h"
#include "capture/testing/sound_server.h"
#include "core/events.h"
#include "core/project.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"

namespace fs = std::filesystem;
namespace drive = ui::host::testing;
namespace sound = quillora_capture::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double give_up = 12;  // seconds after Space: the picture never moved

// A 6 s 640 × 360 testsrc2 movie, with a 440 Hz AAC track unless `silent`, as `file`.
bool make_movie(const fs::path& file, bool silent) {
    base::process::Command c;
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=6"};
    if (!silent) c.argv.insert(c.argv.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=6", "-c:a", "aac"});
    c.argv.insert(c.argv.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
                                 file.string()});
    c.timeout = 120s;
    auto done = base::process::run(c);
    return done && done->ok();
}

// A takes library holding one take: a recording with its pointer log and project as a recording
// leaves them, or an MP4 brought in through the import.
std::optional<fs::path> library_of(const fs::path& root, const std::string& name, bool silent, bool imported) {
    const fs::path library = root / name;
    fs::create_directories(library);
    if (imported) {
        const fs::path mp4 = root / "made" / (name + ".mp4");
        if (!make_movie(mp4, silent)) return std::nullopt;
        auto take = quillora::takes::import(mp4, library, quillora::takes::default_import_steps());
        if (!take) {
            std::fprintf(stderr, "The import failed: %s\n", take.error().text.c_str());
            return std::nullopt;
        }
    } else {
        const fs::path take = library / "2026-12-01 10.00.00";
        fs::create_directories(take);
        if (!make_movie(take / "screen.mov", silent)) return std::nullopt;
        quillora_core::events::EventLog log;
        for (int i = 0; i <= 60; ++i) log.cursor.push_back({i * 0.1, 0.3f + 0.005f * float(i), 0.4f});
        if (!quillora_core::events::save(log, take / "events.json") ||
            !quillora_core::project::Project::create(640, 360, log, 6).save(take / "project.json"))
            return std::nullopt;
    }
    return library;
}

struct Run {
    double moved = give_up;  // seconds from Space to the first of three moving shots in a row
    double stand = 0;        // the longest the picture stood in the 4 s after that
    bool refused = false;    // the screen said the recording can't be played or read here
};

// The longest the picture in `area` stands over `seconds`, shot every 0.1 s or as fast as shots
// come (the video's clock may run on while the picture stands); none when a shot failed.
std::optional<double> longest_stand(ui::host::Window& w, const fs::path& shots, const drive::Area& area,
                                    std::chrono::milliseconds seconds) {
    auto seen = drive::screenshot(w, shots);
    if (!seen) return std::nullopt;
    double longest = 0;
    auto since = Clock::now();
    for (const auto until = since + seconds; Clock::now() < until;) {
        ui::host::run_until([] { return false; }, 100ms);
        auto next = drive::screenshot(w, shots);
        if (!next) return std::nullopt;
        const auto now = Clock::now();
        if (bench::differs(*seen, *next, area)) {
            seen = std::move(next);
            since = now;
        }
        longest = std::max(longest, std::chrono::duration<double>(now - since).count());
    }
    return longest;
}

// What stood before Space: the take loaded `loaded` seconds, or played `played` seconds and then
// paused `paused` seconds.
struct Stood {
    std::chrono::seconds loaded{8}, played{0}, paused{0};
};

// One run: the window opened on the library's take, left as `stood` says, Space, shots every 0.25 s.
std::optional<Run> run_once(const fs::path& library, const fs::path& shots, const Stood& stood) {
    setenv("QUILLORA_LIBRARY", library.c_str(), 1);
    auto settings = quillora::window_settings();
    // Closed for good after each run: the application's own close would ask its root to quit,
    // leaving the window, its web process and its timers alive beside the next run's.
    settings.hide_on_close = false;
    settings.on_close = nullptr;
    auto opened = ui::host::open(settings, quillora::window_root());
    const auto failed = [](const char* why) {
        std::fprintf(stderr, "A run failed: %s\n", why);
        return std::nullopt;
    };
    if (!opened || !ui::host::run_until([&] { return ui::host::page_ready(**opened); }, 60s))
        return failed("the window didn't open");
    auto& w = **opened;
    bench::CloseAtEnd closer{w};
    if (!drive::wait_for(w, "!!(document.querySelector('.editor #tw-stage') && window.tw && window.tw.track && window.tw.send)", 60s) ||
        !drive::wait_for(w, "(v => v.readyState >= 2 && v.dataset.primed && !v.seeking)(document.getElementById('tw-video'))", 60s))
        return failed("the editor didn't show the take");
    ui::host::run_until([] { return false; }, stood.loaded);
    auto area = drive::area_of(w, "#tw-video");
    if (!area) return failed("the video has no box");
    // A click on the time text, which does nothing, gives the keys to this window.
    if (!drive::click(w, "#tw-time")) return failed("the window couldn't be clicked");
    ui::host::run_until([] { return false; }, 300ms);
    if (stood.played > 0s) {
        if (!drive::press("space")) return failed("Space couldn't be pressed");
        if (!drive::wait_for(w, "window.tw.sent.playing && window.tw.sent.t > 0.5", 60s)) return failed("the take didn't play");
        ui::host::run_until([] { return false; }, stood.played);
        if (!drive::press("space")) return failed("Space couldn't be pressed");
        if (!drive::wait_for(w, "window.tw.sent.playing === false", 30s)) return failed("the take didn't pause");
        ui::host::run_until([] { return false; }, stood.paused);
    }
    auto last = drive::screenshot(w, shots);
    if (!last) return failed("no screenshot");
    if (!drive::press("space")) return failed("Space couldn't be pressed");
    const auto pressed = Clock::now();
    Run run;
    const auto moved = bench::seconds_until_moving(w, shots, std::move(*last), *area, pressed, give_up);
    if (!moved) return failed("no screenshot");
    run.moved = *moved;
    if (run.moved < give_up) {
        const auto stand = longest_stand(w, shots, *area, 4s);
        if (!stand) return failed("no screenshot");
        run.stand = *stand;
    }
    auto said = drive::query(w, "/can't be (played|read) here/.test(document.body.innerText)");
    run.refused = said && *said == true;
    return run;
}

void print(const std::string& what, std::vector<Run> runs) {
    if (runs.empty()) {
        std::printf("%-58s no run came to Space\n", what.c_str());
        return;
    }
    std::vector<double> moved, stands;
    int refused = 0;
    for (const auto& r : runs) {
        moved.push_back(r.moved);
        stands.push_back(r.stand);
        refused += r.refused;
    }
    std::sort(moved.begin(), moved.end());
    std::sort(stands.begin(), stands.end());
    std::printf("%-58s runs %2zu  median %5.2f s  worst %5.2f s  within 1.5 s: %zu  then stood median %4.2f s  worst %4.2f s"
                "  \"can't be played/read\": %d  [", what.c_str(), moved.size(), moved[moved.size() / 2], moved.back(),
                size_t(std::count_if(moved.begin(), moved.end(), [](double s) { return s <= 1.5; })),
                stands[stands.size() / 2], stands.back(), refused);
    for (size_t i = 0; i < moved.size(); ++i) std::printf("%s%.2f", i ? " " : "", moved[i]);
    std::printf("]\n");
    std::fflush(stdout);
}

// PipeWire, WirePlumber and PipeWire's PulseAudio server of the benchmark's own, with a session
// bus, and a null sink "speakers" as the default; none where they aren't installed.
struct PipeWire {
    std::filesystem::path folder;
    std::vector<base::process::Child> daemons;
    ~PipeWire() {
        for (auto& d : daemons) base::process::kill(d);
    }
};

bool installed(const char* program) {
    base::process::Command c;
    c.argv = {"sh", "-c", std::string("command -v ") + program};
    c.output = base::process::Out::Null;
    auto done = base::process::run(c);
    return done && done->ok();
}

std::unique_ptr<PipeWire> start_pipewire(const fs::path& folder) {
    if (!installed("pipewire") || !installed("pipewire-pulse") || !installed("wireplumber") || !installed("dbus-daemon"))
        return nullptr;
    auto pw = std::make_unique<PipeWire>();
    pw->folder = folder;
    const fs::path run = folder / "run";
    fs::create_directories(run);
    fs::permissions(run, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    unsetenv("PULSE_SERVER");
    const std::string bus = "unix:path=" + (run / "bus").string();
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    const auto spawn = [&](std::vector<std::string> argv) {
        base::process::Command c;
        c.argv = std::move(argv);
        c.output = base::process::Out::Null;
        c.error = base::process::Out::Null;
        auto child = base::process::spawn(c);
        if (child) pw->daemons.push_back(std::move(*child));
        return bool(child);
    };
    const auto wait_for_file = [](const fs::path& p) {
        for (int i = 0; i < 100 && !fs::exists(p); ++i) ui::host::run_until([] { return false; }, 100ms);
        return fs::exists(p);
    };
    if (!spawn({"dbus-daemon", "--session", "--nofork", "--address=" + bus}) || !wait_for_file(run / "bus") ||
        !spawn({"pipewire"}) || !wait_for_file(run / "pipewire-0") || !spawn({"wireplumber"}) ||
        !spawn({"pipewire-pulse"}) || !wait_for_file(run / "pulse" / "native"))
        return nullptr;
    ui::host::run_until([] { return false; }, 1s);
    for (const auto& args : {std::vector<std::string>{"pactl", "load-module", "module-null-sink", "sink_name=speakers"},
                             std::vector<std::string>{"pactl", "set-default-sink", "speakers"}}) {
        base::process::Command c;
        c.argv = args;
        c.output = base::process::Out::Null;
        c.timeout = 10s;
        auto done = base::process::run(c);
        if (!done || !done->ok()) return nullptr;
        ui::host::run_until([] { return false; }, 500ms);
    }
    setenv("PULSE_SERVER", ("unix:" + (run / "pulse" / "native").string()).c_str(), 1);
    return pw;
}

int run(int runs) {
    bench::AppFolders folders("quillora-start", {"made"});
    if (!bench::start_app_window()) return 1;
    const auto recorded = library_of(folders.root, "recorded", false, false);
    const auto imported = library_of(folders.root, "imported", false, true);
    const auto silent = library_of(folders.root, "silent", true, false);
    if (!recorded || !imported || !silent) {
        std::fprintf(stderr, "ffmpeg couldn't make the takes.\n");
        return 1;
    }
    enum class Output { Fallback, Named, PipeWire };
    struct Case {
        const char* name;
        Output output;
        fs::path library;
        Stood stood;
        bool busy_too;  // run beside busy loops as well
    } cases[] = {
        {"fallback auto_null, recording with sound", Output::Fallback, *recorded, {}, true},
        {"fallback auto_null, imported MP4 with AAC", Output::Fallback, *imported, {}, true},
        {"fallback auto_null, silent recording", Output::Fallback, *silent, {}, true},
        {"null sink \"speakers\", recording with sound", Output::Named, *recorded, {}, true},
        {"null sink \"speakers\", recording with sound, loaded 30 s", Output::Named, *recorded, {30s}, false},
        {"null sink \"speakers\", recording with sound, paused 10 s", Output::Named, *recorded, {8s, 2s, 10s}, false},
        {"null sink \"speakers\", silent recording", Output::Named, *silent, {}, true},
        {"PipeWire null sink, recording with sound", Output::PipeWire, *recorded, {}, true},
        {"PipeWire null sink, recording with sound, loaded 30 s", Output::PipeWire, *recorded, {30s}, false},
        {"PipeWire null sink, recording with sound, paused 10 s", Output::PipeWire, *recorded, {8s, 2s, 10s}, false},
    };
    std::printf("Seconds from Space to a moving picture, the take loaded 8 s before unless said, and the longest the picture\n"
                "then stood in the 4 s after; %d runs each.\n", runs);
    const auto home = folders.root / "home";
    for (const bool busy : {false, true}) {
        for (const auto& c : cases) {
            if (busy && !c.busy_too) continue;
            std::unique_ptr<sound::SoundServer> server;
            std::unique_ptr<PipeWire> pipewire;
            if (c.output == Output::PipeWire) {
                // A folder of its own each time: sockets left by the last would pass for ready.
                static int started = 0;
                pipewire = start_pipewire(folders.root / ("pipewire-" + std::to_string(++started)));
                if (!pipewire) {
                    std::printf("%-58s PipeWire, its PulseAudio server or WirePlumber isn't installed or didn't start\n", c.name);
                    continue;
                }
            } else {
                auto started = sound::start_sound_server(c.output == Output::Fallback ? sound::Outputs::FallbackOnly
                                                                                     : sound::Outputs::Speakers);
                if (!started) {
                    std::fprintf(stderr, "The sound server didn't start: %s\n", started.error().text.c_str());
                    return 1;
                }
                server = std::move(*started);
                setenv("PULSE_SERVER", ("unix:" + server->socket.string()).c_str(), 1);
            }
            std::optional<sound::BusyLoops> loops;
            if (busy) loops.emplace(8);
            std::vector<Run> done;
            for (int i = 0; i < runs; ++i)
                if (auto r = run_once(c.library, folders.root / "shot.png", c.stood)) done.push_back(*r);
            print(std::string(c.name) + (busy ? ", 8 busy loops" : ""), done);
            unsetenv("PULSE_SERVER");
            setenv("HOME", home.c_str(), 1);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run(argc > 1 ? std::max(1, std::atoi(argv[1])) : 10); }
