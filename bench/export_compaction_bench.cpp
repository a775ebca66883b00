// Compaction beside an export: how long the export takes alone and while a long recording is
// compacted, and how long the compaction takes and what it saves.
//   export_compaction_bench TAKE WORK [MINUTES] [--rounds N] [--unmarked | --compare]
// TAKE is an export take (export_video_bench --fixture A TAKE writes the 60 s 1080p one); WORK
// gets a screen recording of MINUTES (default 10) at 1920×1080 and 30 fps, written as the
// capture writes it (libx264 ultrafast, a key frame a second), mostly still as screens are, and
// kept there for later runs of the same length.
// Each round (default 1) exports alone and then, right after, while a copy of the recording is
// compacted, so that both exports see the same load on a shared machine; the load average is
// printed beside each figure. The exports hold the export mark as the application's do, so the
// compaction stops while they run; --unmarked leaves the mark off to show what it saves, and
// --compare alternates marked and unmarked rounds so that both see the same stretch of load.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "base/files.h"
#include "base/process.h"
#include "export/compact/compact.h"
#include "export/compact/export_mark.h"
#include "export/job/export.h"

namespace fs = std::filesystem;

namespace {

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The 1, 5 and 15 minute load averages, as /proc/loadavg gives them.
std::string load() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

bool make_recording(const fs::path& file, int minutes) {
    base::process::Command c;
    // A still desktop with a pointer-sized square crossing it and a clock ticking.
    const std::string scene =
        "testsrc=size=1920x1080:rate=30,drawbox=x='mod(t*240,1800)':y='400+200*sin(t)':w=24:h=24:color=white:t=fill";
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", scene, "-t", std::to_string(minutes * 60),
              "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "30", file.string()};
    auto done = base::process::run(c);
    if (!done || !done->ok()) {
        std::fprintf(stderr, "could not make the recording: %s\n", done ? done->error.c_str() : done.error().text.c_str());
        return false;
    }
    return true;
}

// One export's wall time; with a mark file, the export holds the mark as the application's do.
std::optional<double> timed_export(const fs::path& take, const fs::path& out, const std::optional<fs::path>& mark) {
    quillora_export::Settings settings;
    quillora_export::Progress progress;
    std::atomic<bool> cancel{false};
    auto start = std::chrono::steady_clock::now();
    std::optional<base::file_lock::File> marked;
    if (mark) marked = quillora_export::export_mark::hold(*mark);
    auto done = quillora_export::export_video(take, out, settings, progress, cancel);
    marked.reset();
    if (!done) {
        std::fprintf(stderr, "%s\n", quillora_export::text(done.error()).c_str());
        return std::nullopt;
    }
    return since(start);
}

// The processor time, in seconds, that the compaction's encoder (this process's ffmpeg that
// writes ".compacting.mov") has used so far; none while there is none. Unlike wall times on a
// shared machine, it shows the compaction's share of an export's time without the others' noise.
std::optional<double> compaction_cpu_seconds() {
    const std::string parent = std::to_string(::getpid());
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string args = base::files::read(it->path() / "cmdline").value_or("");
        if (args.find(".compacting.mov") == std::string::npos) continue;
        const std::string stat = base::files::read(it->path() / "stat").value_or("");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        // After the name: state, parent, then fields 5 to 13, then user and system time.
        std::istringstream rest(stat.substr(close + 2));
        std::string state, ppid, skip;
        long long user = 0, system = 0;
        rest >> state >> ppid;
        for (int field = 5; field <= 13; ++field) rest >> skip;
        rest >> user >> system;
        if (ppid == parent) return double(user + system) / double(::sysconf(_SC_CLK_TCK));
    }
    return std::nullopt;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    int rounds = 1;
    bool unmarked = false, compare = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--unmarked") unmarked = true;
        else if (arg == "--compare") compare = true;
        else positional.push_back(arg);
    }
    if (positional.size() < 2) {
        std::fprintf(stderr, "usage: %s TAKE WORK [MINUTES] [--rounds N] [--unmarked | --compare]\n", argv[0]);
        return 2;
    }
    // Each figure shows as soon as it is known, also when the output goes to a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const fs::path take = positional[0], work = positional[1];
    const int minutes = positional.size() > 2 ? std::atoi(positional[2].c_str()) : 10;
    fs::create_directories(work);
    const fs::path original = work / ("original-" + std::to_string(minutes) + "min.mov");
    const fs::path recording = work / "screen.mov", mark = work / "exporting.lock";
    std::error_code ec;
    if (!fs::exists(original, ec)) {
        auto made = std::chrono::steady_clock::now();
        if (!make_recording(work / "original.part.mov", minutes)) return 1;
        fs::rename(work / "original.part.mov", original);
        std::printf("recording made in %.1f s\n", since(made));
    }
    const auto before = fs::file_size(original);
    std::printf("recording: %d min 1920x1080, %.1f MB\n", minutes, before / 1e6);

    // Per kind of round (marked, unmarked): each round's rise of the export's time.
    std::vector<double> rises[2];
    for (int round = 1; round <= rounds; ++round) {
        const bool marked = compare ? round % 2 == 1 : !unmarked;
        const std::optional<fs::path> export_mark = marked ? std::optional(mark) : std::nullopt;
        std::printf("round %d: exports %s\n", round,
                    marked ? "hold the export mark: the compaction stops while they run"
                           : "unmarked: the compaction runs on beside them");
        fs::copy_file(original, recording, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            std::fprintf(stderr, "could not copy the recording: %s\n", ec.message().c_str());
            return 1;
        }
        const std::string load_alone = load();
        auto alone = timed_export(take, work / "alone.mp4", export_mark);
        if (!alone) return 1;
        std::printf("round %d: export alone: %.2f s (load %s)\n", round, *alone, load_alone.c_str());

        std::atomic<bool> compacted{false};
        quillora_export::Result<uintmax_t> after = 0;
        auto compact_start = std::chrono::steady_clock::now();
        double compact_seconds = 0;
        std::thread compaction([&] {
            after = quillora_export::compact::compact(recording, mark);
            compact_seconds = since(compact_start);
            compacted = true;
        });
        // The compaction's encoder is busy before the export starts.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const std::string load_during = load();
        const auto cpu_before = compaction_cpu_seconds();
        auto during = timed_export(take, work / "during.mp4", export_mark);
        const auto cpu_after = compaction_cpu_seconds();
        if (during)
            std::printf("round %d: export during compaction: %.2f s (%+.1f %%) (load %s)\n", round, *during,
                        (*during / *alone - 1) * 100, load_during.c_str());
        if (cpu_before && cpu_after)
            std::printf("round %d: the compaction's encoder used %.1f s of processor time during the export\n", round,
                        *cpu_after - *cpu_before);
        const bool export_ended_first = !compacted.load();
        compaction.join();
        if (!after) {
            std::fprintf(stderr, "%s\n", quillora_export::text(after.error()).c_str());
            return 1;
        }
        if (!during) return 1;
        std::printf("round %d: compaction: %.1f s%s, the export's %.1f s included, %.1f MB -> %.1f MB (%.1f %% of the "
                    "original) (load %s)\n",
                    round, compact_seconds, export_ended_first ? "" : " (ended before the export)", *during,
                    before / 1e6, *after / 1e6, 100.0 * double(*after) / double(before), load().c_str());
        rises[marked ? 0 : 1].push_back((*during / *alone - 1) * 100);
    }
    for (int kind = 0; kind < 2; ++kind)
        if (rises[kind].size() > 1)
            std::printf("%s: median rise over %zu rounds %+.1f %%\n", kind == 0 ? "marked" : "unmarked",
                        rises[kind].size(), median(rises[kind]));
    return 0;
}
