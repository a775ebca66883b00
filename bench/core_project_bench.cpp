// Loading and saving a large project document (500 zooms, 500 cuts, 200 hidden areas), and
// merging two writers' changes of it (the window's save after another writer's).
//   build/bench/core_project_bench
#include <benchmark/benchmark.h>

#include <algorithm>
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

// Runs of 64 equal hidden areas, `state.range(0)` of them: the window moves one of each run while
// another writer removes another, the most a take may hold at 4,649 runs. Within 2 s a merge.
void BM_ProjectMergeRunsOfEqualAreas(benchmark::State& state) {
    project::Project base = large();
    base.masks.clear();
    const size_t runs = static_cast<size_t>(state.range(0)), length = 64;
    project::Project ours = base, theirs = base;
    for (size_t run = 0; run < runs; ++run) {
        const mask::Mask area{static_cast<double>(run) * 0.5, static_cast<double>(run) * 0.5 + 3, 0.1f, 0.1f, 0.2f, 0.2f};
        mask::Mask moved = area;
        moved.set_rect(0.6f, 0.7f, area.w, area.h);
        const size_t at_moved = run % length, at_removed = (run + 1) % length;
        for (size_t k = 0; k < length; ++k) {
            base.masks.push_back(area);
            ours.masks.push_back(k == at_moved ? moved : area);
            if (k != at_removed) theirs.masks.push_back(area);
        }
    }
    for (auto _ : state) {
        auto both = project::merged(base, ours, theirs);
        benchmark::DoNotOptimize(both);
    }
    state.counters["areas"] = static_cast<double>(base.masks.size());
}
BENCHMARK(BM_ProjectMergeRunsOfEqualAreas)
    ->Arg(1'000)
    ->Arg(4'649)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The most hidden areas a take holds, both writers changing them everywhere: 0, both move every
// area; 1, all areas equal, we move every other one while they remove every fourth; 2, they
// replace every area while we move every tenth; 3, a million split points and left-out ranges,
// each writer adding some between every two. Within 2 s a merge, however the lists meet.
void BM_ProjectMergeChangedEverywhere(benchmark::State& state) {
    project::Project base = large();
    base.masks.clear();
    const size_t most = mask::max_count();
    const mask::Mask area{1, 4, 0.1f, 0.1f, 0.2f, 0.2f};
    for (size_t i = 0; i < most && state.range(0) != 3; ++i) {
        mask::Mask m = area;
        if (state.range(0) != 1) m.start = static_cast<double>(i) * 0.01, m.end = m.start + 3;
        base.masks.push_back(m);
    }
    if (state.range(0) == 3) {
        base.duration = 1e6;
        for (int i = 1; i < 1'000'000; ++i) base.splits.push_back(i);
        for (int i = 0; i < 500'000; ++i) base.removed.push_back({i * 2.0, i * 2.0 + 1});
    }
    project::Project ours = base, theirs = base;
    for (size_t i = 0; i < base.masks.size(); ++i) {
        mask::Mask& o = ours.masks[i];
        if (state.range(0) == 0 || (state.range(0) == 1 && i % 2 == 0) || (state.range(0) == 2 && i % 10 == 0))
            o.set_rect(0.5f, 0.6f, o.w, o.h);
        mask::Mask& t = theirs.masks[i];
        if (state.range(0) == 0) t.set_rect(0.7f, 0.2f, t.w, t.h);
        if (state.range(0) == 2) t = {t.start + 0.005, t.end, 0.3f, 0.3f, 0.4f, 0.1f, mask::Cover::Blur};
    }
    if (state.range(0) == 1)
        for (size_t i = theirs.masks.size(); i-- > 0;)
            if (i % 4 == 1) theirs.masks.erase(theirs.masks.begin() + static_cast<std::ptrdiff_t>(i));
    if (state.range(0) == 3) {
        for (int i = 1; i < 1'000'000; i += 2) ours.splits.push_back(i + 0.5);
        for (int i = 2; i < 1'000'000; i += 2) theirs.splits.push_back(i + 0.25);
        std::sort(ours.splits.begin(), ours.splits.end());
        std::sort(theirs.splits.begin(), theirs.splits.end());
        for (auto& [start, end] : ours.removed) end += 0.5;
        for (auto& [start, end] : theirs.removed) start -= 0.25;
    }
    for (auto _ : state) {
        auto both = project::merged(base, ours, theirs);
        benchmark::DoNotOptimize(both);
    }
    state.counters["areas"] = static_cast<double>(base.masks.size());
}
BENCHMARK(BM_ProjectMergeChangedEverywhere)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
