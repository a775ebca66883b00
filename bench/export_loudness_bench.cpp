// The loudness measurement of a one-hour recording against a plain ffmpeg decode of the same
// sound to the same format, and the measuring process's peak memory (goal: at most 50 MB, and
// at most 1.2 times the decode's time). The hour-long fixture is made in the temporary folder
// on the first run and kept there for later runs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <iostream>
#include <sys/resource.h>

#include "base/process.h"
#include "export/ffmpeg/ffmpeg.h"
#include "export/ffmpeg/tools.h"
#include "export/sound/loudness.h"

namespace fs = std::filesystem;
using namespace quillora_export;

namespace {

fs::path ffmpeg_path;
const fs::path hour = fs::temp_directory_path() / "quillora-loudness-hour.mov";

double peak_mb() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

bool make_fixture() {
    if (fs::exists(hour)) return true;
    auto c = tools::command(ffmpeg_path);
    c.argv.insert(c.argv.end(), {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                 "sine=f=440:sample_rate=48000:duration=3600", "-c:a", "aac", "-b:a", "64k",
                                 hour.string()});
    auto r = base::process::run(c);
    return r && r->ok();
}

void BM_LoudnessOfAnHour(benchmark::State& state) {
    size_t levels = 0;
    for (auto _ : state) {
        auto got = sound::loudness(ffmpeg_path, hour);
        if (!got || !*got) {
            state.SkipWithError("measuring failed");
            return;
        }
        levels = (*got)->db.size();
    }
    state.counters["levels"] = static_cast<double>(levels);
    state.counters["peak_MB"] = peak_mb();
}
BENCHMARK(BM_LoudnessOfAnHour)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// The same ffmpeg conversion with its samples thrown away by the operating system.
void BM_PlainDecodeOfAnHour(benchmark::State& state) {
    for (auto _ : state) {
        auto c = tools::command(ffmpeg_path);
        c.argv.insert(c.argv.end(), {"-v", "error", "-nostdin", "-i", hour.string(), "-filter_complex",
                                     "[0:a:0]aresample=async=1:first_pts=0[out]", "-map", "[out]", "-ac", "1",
                                     "-ar", "16000", "-f", "f32le", "-"});
        c.output = base::process::Out::Null;
        auto r = base::process::run(c);
        if (!r || !r->ok()) {
            state.SkipWithError("decoding failed");
            return;
        }
    }
}
BENCHMARK(BM_PlainDecodeOfAnHour)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    auto found = ffmpeg();
    if (!found) {
        std::cerr << "ffmpeg not found\n";
        return 1;
    }
    ffmpeg_path = *found;
    if (!make_fixture()) {
        std::cerr << "can't make " << hour << "\n";
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::cout << "peak memory of this process: " << peak_mb() << " MB\n";
    return 0;
}
