#include <compare>

#include "transcribe/sound.h"

namespace quillora_transcribe {

size_t piece_end(std::span<const float> samples, size_t start) {
    const size_t n = samples.size();
    if (start >= n || n - start <= piece_limit) return n;
    size_t best = 0;
    float best_energy = 0;
    for (size_t k = 0; k < window_count; ++k) {
        const size_t from = start + search_start + window_step * k;
        // Summed in order in single precision: the same choice on every machine.
        float sum = 0;
        for (size_t i = from; i < from + window_length; ++i) sum += samples[i] * samples[i];
        const float energy = sum / static_cast<float>(window_length);
        // Only a strictly quieter window replaces the best, so of equals the earliest wins; the
        // total order keeps a window of damaged samples (NaN) from winning over real ones.
        if (k == 0 || std::strong_order(energy, best_energy) < 0) {
            best = from;
            best_energy = energy;
        }
    }
    return best + window_step;
}

}  // namespace quillora_transcribe
