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

namespace {

bool inside(const events::CursorSample& s) { return in_picture(s.x, s.y); }
bool rest(const events::CursorSample& a, const events::CursorSample& b) { return a.x == b.x && a.y == b.y; }

// The sliding mean over samples [from, to), both ends copied; one pass, both indices forward.
void smooth_stretch(const std::vector<events::CursorSample>& samples, size_t from, size_t to, double w,
                    std::vector<events::CursorSample>& out) {
    out[from] = samples[from];
    out[to - 1] = samples[to - 1];
    size_t lo = from, hi = from;
    double sx = 0, sy = 0;
    for (size_t i = from + 1; i + 1 < to; ++i) {
        const double t = samples[i].t;
        while (hi < to && samples[hi].t <= t + w) {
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
        if (lo > i || i >= hi) {
            out[i] = samples[i];
            continue;
        }
        const double count = static_cast<double>(hi - lo);
        out[i] = {t, static_cast<float>(sx / count), static_cast<float>(sy / count)};
    }
}

}  // namespace

bool in_picture(float x, float y) { return x >= 0.0f && x <= 1.0f && y >= 0.0f && y <= 1.0f; }

std::vector<events::CursorSample> smooth(const std::vector<events::CursorSample>& samples, double window) {
    const size_t n = samples.size();
    if (n < 3) return samples;
    // A negative or NaN window would leave the running window empty; it means no smoothing.
    const double w = window > 0 ? window : 0.0;

    // Filled in place rather than copied and then overwritten: long takes hold a million samples.
    std::vector<events::CursorSample> out(n);
    for (size_t from = 0; from < n;) {
        const bool in = inside(samples[from]);
        size_t to = from + 1;
        // A place logged twice is a rest: the stretch ends there and the next begins there, both
        // kept as they are, so the cursor stands through the rest rather than gliding.
        while (to < n && inside(samples[to]) == in && !(in && rest(samples[to - 1], samples[to]))) ++to;
        if (in) {
            smooth_stretch(samples, from, to, w, out);
        } else {
            std::copy(samples.begin() + static_cast<std::ptrdiff_t>(from),
                      samples.begin() + static_cast<std::ptrdiff_t>(to), out.begin() + static_cast<std::ptrdiff_t>(from));
        }
        from = to;
    }
    return out;
}

std::optional<events::Position> place_at(const std::vector<events::CursorSample>& samples, double t) {
    if (samples.empty()) return std::nullopt;
    // i = the number of samples at or before t.
    const size_t i = static_cast<size_t>(
        std::upper_bound(samples.begin(), samples.end(), t,
                         [](double v, const events::CursorSample& s) { return v < s.t; }) -
        samples.begin());
    const events::CursorSample& a = samples[i == 0 ? 0 : i - 1];
    if (!inside(a)) return std::nullopt;
    if (i == 0 || i == samples.size() || !inside(samples[i])) return events::Position{a.x, a.y};
    const events::CursorSample& b = samples[i];
    const float f = static_cast<float>((t - a.t) / (b.t - a.t));
    return events::Position{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
}

std::vector<double> activity(const std::vector<events::CursorSample>& samples,
                             const std::vector<events::Click>& clicks) {
    std::vector<double> times;
    // Room for every sample: a moving pointer counts nearly each one, and untouched room costs nothing.
    times.reserve(1 + samples.size() + clicks.size());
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
    const auto moves_end = static_cast<std::ptrdiff_t>(times.size());
    for (const auto& c : clicks) times.push_back(c.t);
    auto less = [](double a, double b) { return base::num::total_less(a, b); };
    const auto mid = times.begin() + moves_end;
    // Sample times ascend and the scene hands clicks sorted: merging the two runs gives the
    // stable sort's order without its buffer of half a million times.
    if (std::is_sorted(times.begin(), mid, less) && std::is_sorted(mid, times.end(), less)) {
        std::inplace_merge(times.begin(), mid, times.end(), less);
    } else {
        std::stable_sort(times.begin(), times.end(), less);
    }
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
