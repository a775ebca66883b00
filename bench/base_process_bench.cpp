// Cost of starting a child and of pushing frames through one, as the export's encoder and
// decoder do.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "base/process.h"

using namespace base::process;

static void BM_RunCollected(benchmark::State& state) {
    for (auto _ : state) {
        auto r = run(Command{.argv = {"/bin/true"}});
        if (!r || !r->ok()) state.SkipWithError("run failed");
    }
}
BENCHMARK(BM_RunCollected)->Unit(benchmark::kMicrosecond);

static void BM_RunQuiet(benchmark::State& state) {
    for (auto _ : state) {
        auto r = run(Command{.argv = {"/bin/true"}, .output = Out::Null, .error = Out::Null});
        if (!r || !r->ok()) state.SkipWithError("run failed");
    }
}
BENCHMARK(BM_RunQuiet)->Unit(benchmark::kMicrosecond);

// A child that dies with its parent, started from a process holding a large heap (an editor with
// an hour of pointer log open): its start must not cost in proportion to the parent's memory.
static void BM_RunDyingWithParentBesideALargeHeap(benchmark::State& state) {
    std::vector<char> heap(size_t(state.range(0)) << 20);
    for (size_t i = 0; i < heap.size(); i += 4096) heap[i] = 1;
    for (auto _ : state) {
        auto r = run(Command{.argv = {"/bin/true"}, .output = Out::Null, .error = Out::Null, .die_with_parent = true});
        if (!r || !r->ok()) state.SkipWithError("run failed");
    }
    benchmark::DoNotOptimize(heap.data());
}
BENCHMARK(BM_RunDyingWithParentBesideALargeHeap)->Arg(0)->Arg(512)->Unit(benchmark::kMicrosecond);

static void BM_StreamThroughCat(benchmark::State& state) {
    const std::string frame(1920 * 1080 * 4, 'x');  // one RGBA frame
    const int frames = 30;
    std::vector<char> buf(1 << 16);
    for (auto _ : state) {
        auto child = spawn(Command{.argv = {"cat"}, .input = In::Pipe, .output = Out::Stream});
        if (!child) {
            state.SkipWithError("spawn failed");
            break;
        }
        std::thread feeder([&] {
            for (int i = 0; i < frames; ++i)
                if (!write(*child, frame)) break;
            close_input(*child);
        });
        size_t total = 0;
        while (auto n = read(*child, buf)) {
            if (*n == 0) break;
            total += *n;
        }
        feeder.join();
        (void)wait(*child);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(frame.size()) * frames);
}
BENCHMARK(BM_StreamThroughCat)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
