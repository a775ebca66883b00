#include "capture/pointer.h"

#include <algorithm>
#include <cmath>

namespace quillora_capture::pointer {
namespace {
using namespace std::chrono_literals;
using quillora_core::events::Button;

// How far from the tray's icon its menu's items lie, in points, at the most.
constexpr double menu_reach = 300;
// How long an unmoved pointer stands before its log keeps where it stood: shorter pauses are
// part of a movement, and a sample for each would double a slow drag's log.
constexpr auto rest = 100ms;

void sample(std::function<Reader()> make_reader, Keeper keeper, std::shared_ptr<std::atomic<bool>> stop,
            std::shared_ptr<Raw> raw) {
    Reader read = make_reader();
    bool left = false, right = false, first = true;
    std::optional<Sample> last, previous;  // the last sample logged, and the last reading
    while (!stop->load(std::memory_order_relaxed)) {
        Instant t = std::chrono::steady_clock::now();
        if (auto p = read()) {
            const Sample now{t, p->x, p->y, p->away};
            // An unmoved pointer adds nothing, so a still pointer keeps the log small.
            if (!last || last->x != now.x || last->y != now.y || last->away != now.away) {
                // Leaving or coming back is a step, never a glide from where the pointer last stood;
                // and a pointer that stood still is logged standing until just before it moves,
                // so no cursor glides through its rest. One more sample a rest, not one a tick.
                if (last && previous && previous->t != last->t &&
                    (last->away != now.away || previous->t - last->t >= rest))
                    raw->samples.push_back(*previous);
                raw->samples.push_back(now);
                last = now;
            }
            previous = now;
            // Both start as up: a button held when sampling starts counts as a click.
            int lefts = p->left && !left ? 1 : 0, rights = p->right && !right ? 1 : 0;
            if (p->presses) {
                // Counted presses see what falls between two samples; only a button already held
                // at the first sample is left to the state.
                lefts = first ? std::max(lefts, p->presses->left) : p->presses->left;
                rights = first ? std::max(rights, p->presses->right) : p->presses->right;
            }
            for (int i = 0; i < lefts; ++i) raw->clicks.push_back({t, p->x, p->y, Button::Left});
            for (int i = 0; i < rights; ++i) raw->clicks.push_back({t, p->x, p->y, Button::Right});
            left = p->left;
            right = p->right;
            first = false;
        }
        if (keeper) keeper(*raw, t);
        std::this_thread::sleep_for(4167000ns);
    }
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

using Duration = std::chrono::steady_clock::duration;

// a − b and a + d held at the clock's ends rather than overflowing: a recovered journal's times
// are whatever the file says.
Duration since(Instant a, Instant b) {
    Duration::rep r;
    if (__builtin_sub_overflow(a.time_since_epoch().count(), b.time_since_epoch().count(), &r))
        return a > b ? Duration::max() : Duration::min();
    return Duration(r);
}
Instant plus(Instant a, Duration d) {
    Duration::rep r;
    if (__builtin_add_overflow(a.time_since_epoch().count(), d.count(), &r))
        return d > Duration::zero() ? Instant::max() : Instant::min();
    return Instant(Duration(r));
}
}  // namespace

Logger Logger::start(std::function<Reader()> make_reader, Keeper keeper) {
    Logger l;
    l.stop = std::make_shared<std::atomic<bool>>(false);
    l.raw = std::make_shared<Raw>();
    l.thread = std::thread(sample, std::move(make_reader), std::move(keeper), l.stop, l.raw);
    return l;
}

Raw Logger::finish(Logger logger) {
    if (!logger.thread.joinable()) return {};
    logger.stop->store(true);
    logger.thread.join();
    return std::move(*logger.raw);
}

Logger& Logger::operator=(Logger&& o) noexcept {
    if (this != &o) {
        if (thread.joinable()) {
            stop->store(true);
            thread.join();
        }
        stop = std::move(o.stop);
        raw = std::move(o.raw);
        thread = std::move(o.thread);
    }
    return *this;
}

Logger::~Logger() {
    if (thread.joinable()) {
        stop->store(true);
        thread.join();
    }
}

std::optional<Instant> stop_clicks(const Raw& raw, Instant after, Instant stop, StopClick where) {
    std::vector<const Press*> clicks;
    for (auto& c : raw.clicks)
        if (c.t > after && c.t <= stop) clicks.push_back(&c);
    if (clicks.empty() || since(stop, clicks.back()->t) >= 2s) return std::nullopt;
    const Press& last = *clicks.back();
    if (where == StopClick::TrayMenu && clicks.size() > 1) {
        // A tray menu opens at its icon: its Stop lies within a menu's reach of the click that
        // opened it, and is clicked soon after.
        const Press& before = *clicks[clicks.size() - 2];
        const double reach = std::hypot(last.x - before.x, last.y - before.y);
        if (since(last.t, before.t) < 2s && reach < menu_reach) return before.t;
    }
    return last.t;
}

quillora_core::events::EventLog event_log(const Rect& r, const Raw& raw, Instant s, std::optional<Instant> stopped_from) {
    quillora_core::events::EventLog log;
    auto fx = [&](double px) { return static_cast<float>((px - r.x) / r.width); };
    auto fy = [&](double py) { return static_cast<float>((py - r.y) / r.height); };
    auto sample = [&](double t, const Sample& x) {
        quillora_core::events::CursorSample c{t, fx(x.x), fy(x.y)};
        if (x.away) {
            // Just past the nearest edge: the cursor leaves the picture there and stays hidden.
            constexpr float past = 0.01f;
            const float to_left = c.x, to_right = 1 - c.x, to_top = c.y, to_bottom = 1 - c.y;
            const float nearest = std::min({to_left, to_right, to_top, to_bottom});
            if (nearest == to_left) c.x = std::min(c.x, -past);
            else if (nearest == to_right) c.x = std::max(c.x, 1 + past);
            else if (nearest == to_top) c.y = std::min(c.y, -past);
            else c.y = std::max(c.y, 1 + past);
        }
        return c;
    };
    auto first = std::ranges::find_if(raw.samples, [&](const Sample& x) { return x.t >= s; });
    log.cursor.reserve(static_cast<size_t>(raw.samples.end() - first) + 1);
    if (first != raw.samples.begin()) log.cursor.push_back(sample(0.0, *(first - 1)));
    for (auto it = first; it != raw.samples.end(); ++it) log.cursor.push_back(sample(seconds(since(it->t, s)), *it));
    for (auto& c : raw.clicks)
        if (c.t >= s && !(stopped_from && c.t >= *stopped_from))
            log.clicks.push_back({seconds(since(c.t, s)), fx(c.x), fy(c.y), c.button});
    return log;
}

Instant kept_from(const Raw& raw, Instant s, bool trim_start) {
    const auto quarter = 250ms;
    Instant k = s;
    if (trim_start) {
        auto it = std::ranges::find_if(raw.samples, [&](const Sample& x) { return x.t >= s; });
        if (it != raw.samples.end() && since(it->t, s) < quarter) {
            while (it + 1 != raw.samples.end() && since((it + 1)->t, it->t) < quarter) ++it;
            k = it->t;
        }
        k = std::min(k, plus(s, 3s));
    }
    return k;
}

std::pair<double, double> kept(const Raw& raw, Instant s, Instant stop, bool trim_start,
                               std::optional<Instant> stopped_from) {
    const auto quarter = 250ms;
    const Instant k = kept_from(raw, s, trim_start);
    Instant e = stop;
    if (stopped_from) {
        const Instant w = *stopped_from;
        // The movement that led into the stopping clicks goes as well.
        Instant d = w;
        auto after = std::ranges::upper_bound(raw.samples, w, {}, &Sample::t);
        if (after != raw.samples.begin()) {
            auto it = after - 1;
            if (since(w, it->t) < quarter) {
                while (it != raw.samples.begin() && since(it->t, (it - 1)->t) < quarter) --it;
                d = it->t;
            }
        }
        e = std::max(k, std::max(plus(stop, -Duration(3s)), d));
    }
    auto from_start = [&](Instant i) { return i < s ? 0.0 : seconds(since(i, s)); };
    return {from_start(k), from_start(e)};
}

}  // namespace quillora_capture::pointer
