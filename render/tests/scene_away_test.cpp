// A pointer away from the picture draws no cursor: the log places it outside the recorded area
// (just past the edge it left by, where a window's stream lost it, or truly outside an area),
// and neither the smoothing nor the scene brings it back in before it returns.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/compose.h"
#include "render/scene.h"
#include "render/tests/pixels.h"
#include "render/track.h"

using namespace quillora_render;
using quillora_core::events::CursorSample;
using quillora_core::events::EventLog;
using quillora_core::project::Project;

namespace {

struct Point {
    float x = 0, y = 0;
};

// How a log tells the stretch away.
enum class Away {
    Held,      // the place past the edge, and again just before the return (today's sampler)
    JustPast,  // the place past the edge once, the next sample back inside (older takes)
    Far,       // the pointer's own places far outside, moving (an area take on X11)
};

struct Trip {
    std::string name;
    Point from;  // resting there until the pointer heads out
    Point exit;  // the last place inside
    Point past;  // the first place away
    Point back;  // the first place inside again
    Point to;    // where it heads after coming back
};

const Trip trips[] = {
    {"right", {0.6f, 0.5f}, {0.995f, 0.6f}, {1.01f, 0.6f}, {0.99f, 0.4f}, {0.6f, 0.4f}},
    {"left", {0.4f, 0.5f}, {0.005f, 0.6f}, {-0.01f, 0.6f}, {0.01f, 0.4f}, {0.4f, 0.4f}},
    {"top", {0.5f, 0.5f}, {0.6f, 0.005f}, {0.6f, -0.01f}, {0.4f, 0.01f}, {0.4f, 0.5f}},
    {"bottom", {0.5f, 0.5f}, {0.6f, 0.995f}, {0.6f, 1.01f}, {0.4f, 0.99f}, {0.4f, 0.5f}},
    // Out by the bottom-right corner, its place held just past the right edge, and back near it.
    {"corner", {0.7f, 0.7f}, {0.998f, 0.96f}, {1.01f, 0.96f}, {0.95f, 0.905f}, {0.7f, 0.7f}},
    {"left, back by the top", {0.3f, 0.3f}, {0.005f, 0.3f}, {-0.01f, 0.3f}, {0.3f, 0.005f}, {0.3f, 0.3f}},
};

constexpr double rate = 240;      // samples a second while the pointer moves
constexpr double heads_out = 4.25;
constexpr double leaves = 5.25;   // the first sample away
constexpr double returns = 8.25;  // the first sample back
constexpr double duration = 10;

Point lerp(Point a, Point b, double f) {
    return {static_cast<float>(a.x + (b.x - a.x) * f), static_cast<float>(a.y + (b.y - a.y) * f)};
}

// A straight move at the sampler's rate, from `a` at `t0` to `b` one step before `t1`.
void walk(std::vector<CursorSample>& out, Point a, Point b, double t0, double t1) {
    const int steps = static_cast<int>(std::lround((t1 - t0) * rate));
    for (int i = 0; i < steps; ++i) {
        const Point p = lerp(a, b, double(i) / (steps - 1));
        out.push_back({t0 + i / rate, p.x, p.y});
    }
}

EventLog log_of(const Trip& trip, Away away) {
    EventLog log;
    auto& c = log.cursor;
    c.push_back({0, trip.from.x, trip.from.y});
    walk(c, trip.from, trip.exit, heads_out, leaves);
    switch (away) {
        case Away::Held:
            c.push_back({leaves, trip.past.x, trip.past.y});
            c.push_back({returns - 1 / rate, trip.past.x, trip.past.y});
            break;
        case Away::JustPast: c.push_back({leaves, trip.past.x, trip.past.y}); break;
        case Away::Far:
            // Wandering well outside, beyond the edge it left by.
            for (double t = leaves; t < returns - 1e-9; t += 1 / 60.0) {
                const Point p = lerp(trip.exit, trip.past, 30 + 10 * std::sin(t * 7));
                c.push_back({t, p.x, p.y});
            }
            break;
    }
    walk(c, trip.back, trip.to, returns, returns + 1);
    return log;
}

std::string told(const Trip& trip, Away away) {
    const char* names[] = {"held", "just past", "far"};
    return trip.name + ", " + names[static_cast<int>(away)];
}

// A square recording filling a square output: the cursor's place in pixels is its fraction.
Project document() {
    Project p;
    p.width = 1000;
    p.height = 1000;
    p.duration = duration;
    p.style.padding = 0;
    p.style.cursor_smoothing = 0.08;
    // Shown whether idle or not, so only being away can hide it.
    p.style.hide_idle_cursor = false;
    return p;
}

bool within(float v, float a, float b) {
    constexpr float slack = 1e-4f;
    return v >= std::min(a, b) - slack && v <= std::max(a, b) + slack;
}

bool near(Point a, Point b) { return std::abs(a.x - b.x) <= 1e-4f && std::abs(a.y - b.y) <= 1e-4f; }

}  // namespace

TEST(SceneAway, NoCursorWhileAwayAndNoneDrawnTowardTheEdgeItLeft) {
    for (const Trip& trip : trips) {
        for (Away away : {Away::Held, Away::JustPast, Away::Far}) {
            const std::string name = told(trip, away);
            const Scene scene = Scene::create(document(), log_of(trip, away));
            auto [w, h] = scene.output_size(1000);
            ASSERT_EQ(w, 1000u);
            auto place = [&](double t) -> std::optional<Point> {
                const Frame f = scene.frame(w, h, t);
                if (!f.cursor) return std::nullopt;
                EXPECT_GT(f.cursor->opacity, 0.0f) << name << " at " << t;
                return Point{f.cursor->x / 1000, f.cursor->y / 1000};
            };

            // The first time a cursor stands where it shouldn't, told once for each trip.
            auto stray = [&](double from, double to, auto wrong) -> std::optional<double> {
                for (double t = from; t < to; t += 1 / (2 * rate))
                    if (wrong(place(t))) return t;
                return std::nullopt;
            };
            auto off_way = [&](Point a, Point b) {
                return [a, b](const std::optional<Point>& p) {
                    return !p || !within(p->x, a.x, b.x) || !within(p->y, a.y, b.y);
                };
            };
            auto away_at = stray(leaves, returns, [](const std::optional<Point>& p) { return p.has_value(); });
            EXPECT_FALSE(away_at) << name << ": a cursor at " << *away_at << " s, while the pointer was away";

            // Heading out, the cursor keeps to the pointer's own way and disappears where it left.
            auto out_at = stray(heads_out, leaves, off_way(trip.from, trip.exit));
            EXPECT_FALSE(out_at) << name << ": the cursor off the pointer's way out, or none, at " << *out_at << " s";
            auto last = place(leaves - 0.001);
            EXPECT_TRUE(last && near(*last, trip.exit)) << name << ": the cursor not where the pointer left";

            // Back, it appears where the pointer came back and keeps to its way in.
            auto first = place(returns);
            EXPECT_TRUE(first && near(*first, trip.back)) << name << ": the cursor not where the pointer came back";
            auto in_at = stray(returns, duration, off_way(trip.back, trip.to));
            EXPECT_FALSE(in_at) << name << ": the cursor off the pointer's way in, or none, at " << *in_at << " s";
        }
    }
}

TEST(SceneAway, PreviewTrackHoldsNoCursorWhileAway) {
    const Trip& corner = trips[4];
    for (Away away : {Away::Held, Away::JustPast}) {
        const Scene scene = Scene::create(document(), log_of(corner, away));
        auto [w, h] = scene.output_size(1920);
        constexpr double fps = 30;
        auto track = scene.track(w, h, fps);
        ASSERT_TRUE(track) << track.error().text;
        auto opacity = [&](size_t i) { return track->frames[i * track_stride + 6]; };
        const auto from = static_cast<size_t>(std::ceil(leaves * fps)), to = static_cast<size_t>(returns * fps);
        size_t shown = from;
        while (shown < to && opacity(shown) == 0.0f) ++shown;
        EXPECT_EQ(shown, to) << told(corner, away) << ": a cursor in frame " << shown << " while the pointer was away";
        EXPECT_EQ(opacity(from - 1), 1.0f) << "shown before it left";
        EXPECT_EQ(opacity(to + 1), 1.0f) << "shown once back";
    }
}

TEST(SceneAway, AClickWhileAwayShowsNoRing) {
    const Trip& corner = trips[4];
    EventLog log = log_of(corner, Away::Held);
    log.clicks = {{6.5, corner.past.x, corner.past.y}, {9.0, corner.to.x, corner.to.y}};
    Project p = document();
    p.style.click_effect = true;
    const Scene scene = Scene::create(p, log);
    EXPECT_FALSE(scene.frame(1000, 1000, 6.6).ring) << "a ring inside the picture for a click off it";
    EXPECT_TRUE(scene.frame(1000, 1000, 9.1).ring) << "the ring of a click once back";
}

// What the export draws: the log as events.json holds it, the scene the export builds from it and
// the compositor's frame, which while the pointer is away is the frame of a take without a cursor.
TEST(SceneAway, ExportedFramesShowNoCursorWhileAway) {
    using namespace quillora_render::compose;
    const Trip& corner = trips[4];
    auto read = quillora_core::events::parse(quillora_core::events::to_json(log_of(corner, Away::Held)));
    ASSERT_TRUE(read) << read.error().text;
    const Scene scene = Scene::create(document(), *read);
    const Scene bare = Scene::create(document(), {});
    auto [w, h] = scene.output_size(400);
    auto c = Compositor::with_image(scene, w, h, std::nullopt);
    ASSERT_TRUE(c) << c.error().text;
    const Pixmap source = pixels::filled(1000, 1000, {230, 230, 230, 255});
    auto drawn = [&](const Scene& s, double t) {
        Pixmap out;
        c->draw(s.frame(w, h, t), view(source), out);
        return out.rgba;
    };
    EXPECT_NE(drawn(scene, leaves - 0.1), drawn(bare, leaves - 0.1)) << "the cursor drawn before it left";
    std::optional<double> drawn_away;
    for (double t = leaves; t < returns && !drawn_away; t += 0.05)
        if (drawn(scene, t) != drawn(bare, t)) drawn_away = t;
    EXPECT_FALSE(drawn_away) << "a cursor drawn at " << *drawn_away << " s, while the pointer was away";
    EXPECT_NE(drawn(scene, returns), drawn(bare, returns)) << "the cursor drawn once back";
}
