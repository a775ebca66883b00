#pragma once
// The sound side of transcription: a recording's sound decoded through ffmpeg into 16 kHz mono
// samples, the cut into pieces the gateway accepts, each piece encoded as MP3 by an ffmpeg fed
// from a thread of its own, and for a two-track recording which track carried each segment.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/transcript.h"

namespace quillora_transcribe {

using base::Result;

inline constexpr size_t sample_rate = 16000;
inline constexpr size_t piece_limit = 9'920'000;   // 620 s: a rest this long is sent whole
inline constexpr size_t search_start = 9'280'000;  // 580 s after the piece start
inline constexpr size_t window_length = 3200;      // 0.2 s
inline constexpr size_t window_step = 1600;        // 0.1 s
inline constexpr size_t window_count = 200;        // the last starts 600 s − 0.1 s after the piece start

// The sound of `file` through the filter `source` (one labelled ffmpeg input expression, as
// quillora_export::sound::source makes), resampled to 16 kHz mono 32-bit floats.
Result<std::vector<float>> decode(const std::filesystem::path& ffmpeg, const std::filesystem::path& file,
                                  const std::string& source);

// Where the piece starting at sample `start` ends: the end of the samples when at most 620 s are
// left, else the middle of the quietest 0.2 s window between 580 s and 600 s after the start.
size_t piece_end(std::span<const float> samples, size_t start);

// The samples as an MP3 file of 32 kbit/s.
Result<std::string> encode(const std::filesystem::path& ffmpeg, std::span<const float> samples);

// Marks each segment You or Guest: Guest when the first track is more than 3 dB quieter than
// the second over the segment's time. For a file with exactly two sound tracks.
Result<void> label_speakers(const std::filesystem::path& ffmpeg, const std::filesystem::path& file,
                            std::vector<quillora_core::transcript::Segment>& segments);

// The level in dB of samples [from, to) of a track, −100 at silence or for an empty range.
float level_db(std::span<const float> track, size_t from, size_t to);

// The speaker of a segment from the two tracks' samples.
quillora_core::transcript::Speaker speaker_of(std::span<const float> first, std::span<const float> second,
                                              double start, double end);

}  // namespace quillora_transcribe
