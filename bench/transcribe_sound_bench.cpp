// The sound side of transcribing a 21-minute recording: decoding it to 16 kHz samples, cutting
// it into pieces and encoding every piece as MP3, as one transcription does before and between
// its requests (goal: at most 6 s and 200 MB for this process). The fixture is made in the
// temporary folder on the first run and kept for later runs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <iostream>
#include <sys/resource.h>

#include "base/process.h"
#include "export/ffmpeg/ffmpeg.h"
#include "export/ffmpeg/tools.h"
#include "export/sound/sound.h"
#include "transcribe/sound.h"

namespace fs = std::filesystem;
using namespace quillora_transcribe;

namespace {

fs::path ffmpeg_path;
const fs::path recording = fs::temp_directory_path() / "quillora-transcribe-21min.mov";

double peak_mb(int who) {
    rusage u{};
    ::getrusage(who, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

bool make_fixture() {
    if (fs::exists(recording)) return true;
    // Speech-like: a tone whose loudness wanders, as a voice's does, in a recording's format.
    auto c = quillora_export::tools::command(ffmpeg_path);
    c.argv.insert(c.argv.end(), {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                 "sine=f=220:sample_rate=48000:duration=1260", "-af",
                                 "volume='0.2+0.2*sin(t*1.3)':eval=frame", "-c:a", "aac", "-b:a", "96k",
                                 recording.string()});
    auto r = base::process::run(c);
    return r && r->ok();
}

void BM_DecodeCutEncode21Minutes(benchmark::State& state) {
    size_t pieces = 0, mp3_bytes = 0;
    for (auto _ : state) {
        auto samples = decode(ffmpeg_path, recording, quillora_export::sound::source(0, 1));
        if (!samples) {
            state.SkipWithError(samples.error().text.c_str());
            return;
        }
        pieces = mp3_bytes = 0;
        for (size_t start = 0; start < samples->size();) {
            const size_t end = piece_end(*samples, start);
            auto mp3 = encode(ffmpeg_path, std::span(*samples).subspan(start, end - start));
            if (!mp3) {
                state.SkipWithError(mp3.error().text.c_str());
                return;
            }
            ++pieces;
            mp3_bytes += mp3->size();
            start = end;
        }
    }
    state.counters["pieces"] = static_cast<double>(pieces);
    state.counters["mp3_MB"] = static_cast<double>(mp3_bytes) / 1e6;
    state.counters["peak_MB"] = peak_mb(RUSAGE_SELF);
    state.counters["ffmpeg_peak_MB"] = peak_mb(RUSAGE_CHILDREN);
}
BENCHMARK(BM_DecodeCutEncode21Minutes)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    auto found = quillora_export::ffmpeg();
    if (!found) {
        std::cerr << "ffmpeg not found\n";
        return 1;
    }
    ffmpeg_path = *found;
    if (!make_fixture()) {
        std::cerr << "couldn't make " << recording << "\n";
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
