// What keeping the computer's sound ready costs at rest: the program's and the sound server's
// processor share over a while (60 s, QUILLORA_BENCH_SECONDS) on a PulseAudio of the
// benchmark's own with the speakers and a monitor-fed microphone (two monitors held), nothing
// playing. Rows: nothing held; the standby waiting (long fragments); both monitors read in
// short 20 ms fragments, as a recording reads them (and as the standby once waited).
//   build/bench/capture_standby_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/sound/pulse_reader.h"
#include "capture/sound/standby.h"
#include "capture/testing/sound_server.h"

namespace {
using namespace quillora_capture;
using Clock = std::chrono::steady_clock;

// utime + stime of a process, in seconds.
double processor_seconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double seconds_asked() {
    const char* v = std::getenv("QUILLORA_BENCH_SECONDS");
    return v && *v ? std::atof(v) : 60.0;
}

enum class Holding { Nothing, Standby, ShortFragments };

void rest(benchmark::State& state, Holding holding) {
    auto server = testing::start_sound_server(testing::Outputs::MonitorFedMicrophone);
    if (!server) {
        state.SkipWithError(server.error().text.c_str());
        return;
    }
    const int daemon = (*server)->daemon.pid;
    std::vector<sound::Reader> readers;
    if (holding == Holding::Standby) sound::stand_by(sound::Hold::Waiting);
    if (holding == Holding::ShortFragments)
        for (const char* source : {"speakers.monitor", "mic"})
            if (auto r = sound::open_reader(source, {std::chrono::milliseconds(20), true})) readers.push_back(*r);
    // Settled first: the streams open, the output's blocks lengthened.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    double app = 0, sound_server = 0, wall = 0;
    for (auto _ : state) {
        const double app_before = processor_seconds(getpid()), server_before = processor_seconds(daemon);
        const auto began = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds_asked()));
        wall = std::chrono::duration<double>(Clock::now() - began).count();
        app = processor_seconds(getpid()) - app_before;
        sound_server = processor_seconds(daemon) - server_before;
        state.SetIterationTime(wall);
    }
    state.counters["program_percent"] = 100 * app / wall;
    state.counters["server_percent"] = 100 * sound_server / wall;
    state.counters["together_percent"] = 100 * (app + sound_server) / wall;
    std::printf("%s: the program %.2f %%, the sound server %.2f %% of a core over %.0f s\n",
                holding == Holding::Nothing ? "nothing held" : holding == Holding::Standby ? "standby waiting"
                                                                                          : "20 ms fragments",
                100 * app / wall, 100 * sound_server / wall, wall);
    readers.clear();
    sound::stand_by(sound::Hold::None);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

BENCHMARK_CAPTURE(rest, nothing_held, Holding::Nothing)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(rest, standby_waiting, Holding::Standby)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(rest, short_fragments, Holding::ShortFragments)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
