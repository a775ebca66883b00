// The self-update's digest of a large download (streamed: memory stays flat) and the
// installable test that the update task makes on the UI thread.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

#include "desktop_kit/updates/self_update.h"

namespace fs = std::filesystem;

namespace {

// The process id in the name keeps simultaneous runs apart. Both benchmarks get the same directory
// and remove it when they finish, so each calls this again before writing its files.
fs::path scratch() {
    fs::path dir = fs::temp_directory_path() / ("quillora-update-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

// The peak is a high-water mark for the whole process and never falls, so a difference of two
// readings shows only growth beyond the earlier maximum.
long peak_kib() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

static void BM_Sha256Of512MB(benchmark::State& state) {
    fs::path dir = scratch();
    fs::path file = dir / "download.tar.gz";
    {
        // The inner scope closes the stream, so all 512 blocks are flushed before the digest reads
        // the file.
        std::ofstream out(file, std::ios::binary);
        std::string block(1 << 20, '\0');
        // The cast keeps the low byte: i = 0, 1, 2 give 7, 138 and 13 (269 - 256).
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
        for (int i = 0; i < 512; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    // Read after the file is written, so the 1 MiB block isn't counted as the digest's growth.
    long before = peak_kib();
    for (auto _ : state) {
        auto digest = desktop_kit::self_update::sha256(file);
        if (!digest) state.SkipWithError("the digest failed");
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (512LL << 20));
    state.counters["peak_growth_MiB"] = static_cast<double>(peak_kib() - before) / 1024.0;
    fs::remove_all(dir);
}
BENCHMARK(BM_Sha256Of512MB)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_Installable(benchmark::State& state) {
    fs::path dir = scratch();
    fs::path exe = dir / "quillora";
    // The temporary stream closes at the end of this statement, so the file exists before its mode
    // is set.
    std::ofstream(exe) << "#!/bin/sh\n";
    fs::permissions(exe, fs::perms(0755));
    desktop_kit::update_check::UpdateInfo info{"0.1.65", "", "https://h/q-0.1.65.tar.gz?src=updater", "ab"};
    desktop_kit::self_update::Setup setup{.executable = exe};
    for (auto _ : state) {
        bool yes = desktop_kit::self_update::installable(info, setup);
        if (!yes) state.SkipWithError("not installable");
        benchmark::DoNotOptimize(yes);
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_Installable)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
