// Loading and saving a large project document (500 zooms, 500 cuts, 200 hidden areas), and
// merging two writers' changes of it (the window's save after another writer's).
//   build/bench/core_project_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "core/project.h"
#include "core/project_merge.h"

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

// Each writer added a hidden area and a zoom at the end and removed one of each; the hidden areas
// number `state.range(0)`.
void BM_ProjectMerge(benchmark::State& state) {
    project::Project base = large();
    base.masks.resize(static_cast<size_t>(state.range(0)), base.masks.back());
    for (size_t i = 0; i < base.masks.size(); ++i) base.masks[i].start = static_cast<double>(i) * 0.01;
    project::Project ours = base, theirs = base;
    ours.masks.erase(ours.masks.begin() + 3);
    ours.masks.push_back({1, 2, 0.5f, 0.5f, 0.1f, 0.1f});
    ours.zooms.erase(ours.zooms.begin() + 3);
    ours.zooms.push_back({3600 - 2, 3600, 2, 0.5f, 0.5f});
    theirs.masks.erase(theirs.masks.begin() + 7);
    theirs.masks.push_back({2, 3, 0.5f, 0.5f, 0.1f, 0.1f});
    theirs.zooms.erase(theirs.zooms.begin() + 7);
    for (auto _ : state) {
        auto both = project::merged(base, ours, theirs);
        benchmark::DoNotOptimize(both);
    }
}
BENCHMARK(BM_ProjectMerge)->Arg(200)->Arg(100'000)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The window moves one hidden area while another writer resizes it and adds one: the usual
// meeting of two writers, with `state.range(0)` hidden areas.
void BM_ProjectMergeOneAreaBoth(benchmark::State& state) {
    project::Project base = large();
    base.masks.resize(static_cast<size_t>(state.range(0)), base.masks.back());
    for (size_t i = 0; i < base.masks.size(); ++i) base.masks[i].start = static_cast<double>(i) * 0.01;
    project::Project ours = base, theirs = base;
    const size_t middle = base.masks.size() / 2;
    ours.masks[middle].set_rect(0.5f, 0.5f, ours.masks[middle].w, ours.masks[middle].h);
    theirs.masks[middle].set_rect(theirs.masks[middle].x, theirs.masks[middle].y, 0.4f, 0.3f);
    theirs.masks.push_back({2, 3, 0.5f, 0.5f, 0.1f, 0.1f});
    for (auto _ : state) {
        auto both = project::merged(base, ours, theirs);
        benchmark::DoNotOptimize(both);
    }
}
BENCHMARK(BM_ProjectMergeOneAreaBoth)
    ->Arg(20'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
