#include "core/cursor.h"

#include <algorithm>
#include <cmath>

#include "base/numbers.h"

namespace quillora_core::cursor {
namespace {

constexpr float movement_threshold = 0.002f;
constexpr double idle_delay = 1.5;
constexpr double fade = 0.3;
constexpr double click_duration = 0.5;

}  // namespace

std::vector<events::CursorSample> smooth(const std::vector<events::CursorSample>& samples, double window) {
    std::vector<events::CursorSample> out = samples;
    const size_t n = samples.size();
    if (n < 3) return out;
    // A negative or NaN window would leave the running window empty; it means no smoothing.
    const double w = window > 0 ? window : 0.0;

    size_t lo = 0, hi = 0;
    double sx = 0, sy = 0;
    for (size_t i = 1; i + 1 < n; ++i) {
        const double t = samples[i].t;
        while (hi < n && samples[hi].t <= t + w) {
            sx += samples[hi].x;
            sy += samples[hi].y;
            ++hi;
        }
        while (lo < hi && samples[lo].t < t - w) {
            sx -= samples[lo].x;
            sy -= samples[lo].y;
            ++lo;
        }
        // Out-of-order times can leave the window without sample i; keep it as it is then.
        if (lo > i || i >= hi) continue;
        const double count = static_cast<double>(hi - lo);
        out[i].x = static_cast<float>(sx / count);
        out[i].y = static_cast<float>(sy / count);
    }
    return out;
}

std::vector<double> activity(const std::vector<events::CursorSample>& samples,
                             const std::vector<events::Click>& clicks) {
    std::vector<double> times;
    times.reserve(1 + clicks.size() + samples.size() / 8);
    times.push_back(0);
    if (!samples.empty()) {
        float rx = samples.front().x, ry = samples.front().y;
        for (const auto& s : samples) {
            const float dx = s.x - rx, dy = s.y - ry;
            // Small moves add up against the last counted position, so slow drifts still count.
            if (std::sqrt(dx * dx + dy * dy) > movement_threshold) {
                times.push_back(s.t);
                rx = s.x;
                ry = s.y;
            }
        }
    }
    for (const auto& c : clicks) times.push_back(c.t);
    std::stable_sort(times.begin(), times.end(), [](double a, double b) { return base::num::total_less(a, b); });
    return times;
}

float idle_opacity(const std::vector<double>& activity, double t) {
    const size_t i = static_cast<size_t>(std::upper_bound(activity.begin(), activity.end(), t) - activity.begin());
    const double previous = i > 0 ? activity[i - 1] : 0.0;
    const double out = 1.0 - base::num::clamp((t - previous - idle_delay) / fade, 0.0, 1.0);
    const double in = i < activity.size() ? 1.0 - base::num::clamp((activity[i] - t) / fade, 0.0, 1.0) : 0.0;
    const double g = base::num::max(out, in);
    if (std::isnan(g)) return 0.0f;
    return static_cast<float>(g * g * (3.0 - 2.0 * g));
}

std::optional<Shown> click_at(const std::vector<events::Click>& clicks, double t) {
    auto it = std::upper_bound(clicks.begin(), clicks.end(), t,
                               [](double v, const events::Click& c) { return v < c.t; });
    if (it == clicks.begin()) return std::nullopt;
    const events::Click& click = *(it - 1);
    const double progress = (t - click.t) / click_duration;
    // A newer click replaces an older one even while the older ring would still run.
    if (progress < 1.0) return Shown{click, progress};
    return std::nullopt;
}

}  // namespace quillora_core::cursor
