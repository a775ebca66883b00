#include <algorithm>
#include <cmath>

#include "transcribe/sound.h"

namespace quillora_transcribe {
namespace fs = std::filesystem;
using quillora_core::transcript::Segment;
using quillora_core::transcript::Speaker;

namespace {

constexpr float margin_db = 3;
constexpr float power_floor = 1e-10f;

// A time as a sample index: clamped while still a double, so a huge or negative time never
// reaches an integer conversion it would overflow; not-a-number counts as 0.
size_t sample_at(double seconds) {
    const double at = seconds * static_cast<double>(sample_rate);
    if (!(at > 0)) return 0;
    constexpr double last = 1e15;  // far past any recording, well inside size_t
    return static_cast<size_t>(std::min(at, last));
}

}  // namespace

float level_db(std::span<const float> track, size_t from, size_t to) {
    from = std::min(from, track.size());
    to = std::min(to, track.size());
    if (to < from) to = from;
    float sum = 0;
    for (size_t i = from; i < to; ++i) sum += track[i] * track[i];
    const size_t n = to - from;
    const float power = n < 2 ? sum : sum / static_cast<float>(n);
    return 10.0f * std::log10(std::max(power, power_floor));
}

Speaker speaker_of(std::span<const float> first, std::span<const float> second, double start, double end) {
    const size_t a = sample_at(start), b = sample_at(end);
    return level_db(first, a, b) < level_db(second, a, b) - margin_db ? Speaker::Guest : Speaker::You;
}

Result<void> label_speakers(const fs::path& ffmpeg, const fs::path& file, std::vector<Segment>& segments) {
    const std::string resample = "aresample=async=1:first_pts=0";
    auto first = TRY(decode(ffmpeg, file, "[0:a:0]" + resample));
    auto second = TRY(decode(ffmpeg, file, "[0:a:1]" + resample));
    for (auto& s : segments) s.speaker = speaker_of(first, second, s.start, s.end);
    return {};
}

}  // namespace quillora_transcribe
