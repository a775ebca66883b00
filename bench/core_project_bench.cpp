// Loading and saving a large project document (500 zooms, 500 cuts, 200 hidden areas).
//   build/bench/core_project_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "core/project.h"

using namespace quillora_core;

namespace {

project::Project large() {
    project::Project p;
    p.duration = 3600;
    p.width = 2880;
    p.height = 1800;
    for (int i = 0; i < 500; ++i) p.zooms.push_back({i * 7.0, i * 7.0 + 3.3, 1.8f, 0.1f + i % 8 * 0.1f, 0.35f});
    for (int i = 0; i < 500; ++i) p.cuts.push_back({i * 7.0 + 4.1, i * 7.0 + 5.35, i % 5 == 0});
    for (int i = 0; i < 200; ++i)
        p.masks.push_back({i * 17.0, i * 17.0 + 5.0, 0.12f, 0.3f, 0.25f, 0.1f, i % 2 ? mask::Cover::Blur : mask::Cover::Solid});
    p.blanks = blanks::BlankParams{};
    return p;
}

void BM_ProjectParseAndWrite(benchmark::State& state) {
    const std::string text = project::to_json(large());
    for (auto _ : state) {
        auto p = project::parse(text);
        std::string again = project::to_json(*p);
        benchmark::DoNotOptimize(again.data());
    }
    state.counters["file_KB"] = static_cast<double>(text.size()) / 1e3;
}
BENCHMARK(BM_ProjectParseAndWrite)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Through the disk, with the atomic replace and its fsync.
void BM_ProjectLoadAndSave(benchmark::State& state) {
    char tmpl[] = "/tmp/quillora-bench-XXXXXX";
    const std::filesystem::path dir = mkdtemp(tmpl);
    const auto file = dir / "project.json";
    (void)large().save(file);
    for (auto _ : state) {
        auto p = project::Project::load(file);
        auto saved = p->save(file);
        benchmark::DoNotOptimize(saved);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ProjectLoadAndSave)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
