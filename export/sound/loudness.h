#pragma once
// The sound level of a file: one level in dB per 0.05 s, from which pauses are found, the noise
// floor is taken and speech is located for ducking.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/blanks.h"
#include "export/common/errors.h"

namespace quillora_export::sound {

// 0.05 s of mono sound at 16000 samples per second.
inline constexpr size_t window_samples = 800;

// Levels computed as ffmpeg's little-endian 32-bit float samples arrive, so a long recording
// never sits in memory: only the open window's sum and up to three bytes of a split sample.
struct Meter {
    std::vector<float> db;
    double sum = 0;     // squares of the open window's samples, added in order
    size_t count = 0;   // samples in the open window
    unsigned char partial[4] = {};
    size_t partial_size = 0;
};

void feed(Meter& meter, std::string_view bytes);
// Closes a shorter last window and answers the levels; one to three bytes left over are dropped.
std::vector<float> finish(Meter& meter);

// The level of a window from the sum of its squared samples: the root mean square, kept within
// 1e-9 (so silence gives −180 dB) and the largest float, so every level is finite.
float level(double sum_of_squares, size_t samples);

// The file's sound mixed to one track and measured; none when the file has no sound track.
Result<std::optional<quillora_core::blanks::Loudness>> loudness(const std::filesystem::path& ffmpeg,
                                                                const std::filesystem::path& file);

}  // namespace quillora_export::sound
