// The pointer log and the kept range from raw samples, and the sampling thread over a scripted
// pointer.
#include "capture/pointer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <tuple>

#include "base/testing/temp_folder.h"
#include "capture/pointer_journal.h"

namespace quillora_capture::pointer {
namespace {
using namespace std::chrono_literals;
using quillora_core::events::Button;

const Instant S = Instant{} + 1000s;  // the video's first frame
Instant at(double seconds) {
    return S + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
}

// Samples every `step` seconds from `from` to `to`, moving one point each time.
void move(Raw& raw, double from, double to, double step = 0.01) {
    for (double t = from; t <= to + 1e-9; t += step) raw.samples.push_back({at(t), t * 100, 5});
}

TEST(PointerLog, TimesFromTheFirstFrameAndFractionsOfTheRectangle) {
    Raw raw;
    raw.samples = {{at(-0.5), 10, 10}, {at(-0.1), 110, 60}, {at(0), 210, 110}, {at(1.5), 510, 560}};
    raw.clicks = {{at(-0.2), 10, 10, Button::Left}, {at(0.75), 410, 60, Button::Right}, {at(1.5), 510, 560, Button::Left}};
    auto log = event_log({10, 10, 400, 500}, raw, S);
    ASSERT_EQ(log.cursor.size(), 3u);
    EXPECT_EQ(log.cursor[0], (quillora_core::events::CursorSample{0, 0.25f, 0.1f}));  // the place at the first frame
    EXPECT_EQ(log.cursor[1], (quillora_core::events::CursorSample{0, 0.5f, 0.2f}));
    EXPECT_DOUBLE_EQ(log.cursor[2].t, 1.5);
    EXPECT_FLOAT_EQ(log.cursor[2].x, 1.25f);  // outside stays outside
    EXPECT_FLOAT_EQ(log.cursor[2].y, 1.1f);
    ASSERT_EQ(log.clicks.size(), 2u);  // the click before the first frame is dropped
    EXPECT_DOUBLE_EQ(log.clicks[0].t, 0.75);
    EXPECT_EQ(log.clicks[0].button, Button::Right);
    EXPECT_FLOAT_EQ(log.clicks[0].x, 1.0f);
}

TEST(PointerLog, AStillPointerGivesOneSampleAtZero) {
    Raw raw;
    raw.samples = {{at(-0.3), 50, 50}};
    auto log = event_log({0, 0, 100, 100}, raw, S);
    ASSERT_EQ(log.cursor.size(), 1u);
    EXPECT_EQ(log.cursor[0], (quillora_core::events::CursorSample{0, 0.5f, 0.5f}));
    EXPECT_TRUE(log.clicks.empty());
}

// The clicks that stopped the recording as the log and the kept range both take them: the end of
// the kept range, and where the log leaves off its clicks.
std::optional<Instant> stopped_from(const Raw& raw, double stop, bool trim_start, std::optional<StopClick> where) {
    if (!where) return std::nullopt;
    return stop_clicks(raw, kept_from(raw, S, trim_start), at(stop), *where);
}

// Only the clicks on Stop are none of the take's: on the window's own Stop that click alone, from
// the tray its icon's click and then its menu item's beside it. The person's clicks before them
// stay, however close to the stop and to the Stop. A stop by the hot key or a limit keeps every
// click.
TEST(PointerLog, OnlyTheClicksOnStopAreLeftOut) {
    struct Click {
        double t, x;
    };
    struct Case {
        const char* name;
        std::vector<Click> clicks;
        double stop;
        std::optional<StopClick> where;
        std::vector<double> logged;
    };
    constexpr auto window = StopClick::WindowButton;
    constexpr auto tray = StopClick::TrayMenu;
    const Case cases[] = {
        {"the window's Stop", {{1.0, 300}, {2.0, 300}, {6.8, 50}}, 7.0, window, {1.0, 2.0}},
        {"the tray's icon, then its menu", {{1.0, 300}, {2.0, 300}, {5.9, 900}, {6.7, 880}}, 7.0, tray, {1.0, 2.0}},
        {"the person's clicks just before the window's Stop", {{5.2, 600}, {5.6, 700}, {6.1, 800}, {6.8, 50}}, 7.0,
         window, {5.2, 5.6, 6.1}},
        // 0.8 s before the window's Stop and 198 points from it: no tray's icon, as no tray was used.
        {"a click close by just before the window's Stop", {{6.0, 248}, {6.8, 50}}, 7.0, window, {6.0}},
        {"the person's click just before the tray's icon", {{5.5, 600}, {5.9, 900}, {6.7, 880}}, 7.0, tray, {5.5}},
        {"a click close by but long before the menu's", {{3.0, 880}, {5.9, 900}, {6.7, 880}}, 7.0, tray, {3.0}},
        {"from the tray, a click far from its menu before it", {{6.2, 100}, {6.7, 880}}, 7.0, tray, {6.2}},
        {"a stop long after the last click", {{1.0, 300}, {2.0, 300}}, 7.0, window, {1.0, 2.0}},
        {"the hot key", {{1.0, 300}, {2.0, 300}, {6.8, 50}}, 7.0, std::nullopt, {1.0, 2.0, 6.8}},
    };
    for (const auto& c : cases) {
        Raw raw;
        move(raw, 0, c.stop);
        for (auto& k : c.clicks) raw.clicks.push_back({at(k.t), k.x, 5, Button::Left});
        auto log = event_log({0, 0, 1000, 100}, raw, S, stopped_from(raw, c.stop, false, c.where));
        std::vector<double> logged;
        for (auto& k : log.clicks) logged.push_back(std::round(k.t * 1000) / 1000);  // to the millisecond
        EXPECT_EQ(logged, c.logged) << c.name;
    }
}

TEST(KeptRange, Cases) {
    struct Case {
        const char* name;
        Raw raw;
        double stop;
        bool trim_start;
        std::optional<StopClick> where;
        double start, end;
    };
    constexpr auto window = StopClick::WindowButton;
    constexpr auto tray = StopClick::TrayMenu;
    Raw moving_five;
    move(moving_five, 0.01, 5.0);
    Raw late_first;
    move(late_first, 0.3, 1.0);
    // Clicks at 5.0 and 6.5 (1.5 s apart), the pointer moving steadily from 4.2 into the first.
    Raw stopping;
    move(stopping, 4.2, 5.0);
    stopping.clicks = {{at(2.0), 0, 0, Button::Left}, {at(5.0), 0, 0, Button::Left}, {at(6.5), 0, 0, Button::Left}};
    Raw long_run = stopping;
    long_run.samples.clear();
    move(long_run, 2.0, 5.0);
    // The person's click at 5.0, then a steady trip from 6.0 to the window's Stop at 6.5.
    Raw person_then_stop = stopping;
    move(person_then_stop, 6.0, 6.5);
    Raw old_click;
    old_click.clicks = {{at(4.0), 0, 0, Button::Left}};
    Raw far_sample;  // the last sample lies 250 ms or more before the click
    far_sample.samples = {{at(4.0), 0, 0}};
    far_sample.clicks = {{at(4.5), 0, 0, Button::Left}};
    Case cases[] = {
        {"moving on for 5 s: the start stops at 3 s", moving_five, 10, true, std::nullopt, 3.0, 10},
        {"first sample 300 ms late: nothing cut", late_first, 10, true, std::nullopt, 0, 10},
        {"no trim: whole", moving_five, 10, false, std::nullopt, 0, 10},
        {"the tray's clicks: back to the movement, not before stop − 3 s", stopping, 7.0, false, tray, 0, 4.2},
        {"a longer movement is cut at stop − 3 s", long_run, 7.0, false, tray, 0, 4.0},
        {"the window's Stop: the person's click before it stays kept", person_then_stop, 7.0, false, window, 0, 6.0},
        {"last click 2 s before the stop: nothing cut", old_click, 6.0, false, window, 0, 6.0},
        {"no sample near the click: the click itself", far_sample, 5.0, false, window, 0, 4.5},
        {"not clicked: the stop instant", stopping, 7.0, false, std::nullopt, 0, 7.0},
        {"empty: whole", Raw{}, 3.0, true, tray, 0, 3.0},
    };
    for (auto& c : cases) {
        auto [start, end] = kept(c.raw, S, at(c.stop), c.trim_start, stopped_from(c.raw, c.stop, c.trim_start, c.where));
        EXPECT_NEAR(start, c.start, 1e-6) << c.name;
        EXPECT_NEAR(end, c.end, 1e-6) << c.name;
    }
}

TEST(KeptRange, EndNeverBeforeStart) {
    Raw raw;
    move(raw, 0.01, 2.0);
    raw.clicks = {{at(2.05), 0, 0, Button::Left}};  // the movement into it began at 0.01
    auto [start, end] = kept(raw, S, at(2.1), true, stopped_from(raw, 2.1, true, StopClick::WindowButton));
    EXPECT_NEAR(start, 2.0, 1e-6);
    EXPECT_NEAR(end, 2.0, 1e-6);
}

// A pointer that follows a script, one state per tick, then stays at the last.
struct ScriptedPointer {
    std::vector<PointerState> states;
    std::atomic<size_t> reads{0};
    std::function<Reader()> factory() {
        return [this] {
            auto next = std::make_shared<size_t>(0);
            return Reader([this, next]() -> std::optional<PointerState> {
                size_t i = std::min(*next, states.size() - 1);
                ++*next;
                ++reads;
                return states[i];
            });
        };
    }
    // Waits for the logger's ticks to have read the whole script, however late a busy machine
    // runs them; a tick's reading is logged before the logger looks at its stop.
    bool read_through() const {
        return test_support::eventually([this] { return reads.load() >= states.size(); }, std::chrono::seconds(30));
    }
};

TEST(Logger, ClicksAndSamplesAsTheTicksSawThem) {
    ScriptedPointer p;
    p.states = {
        {10, 10, true, false},   // held when sampling starts: a click at the first tick
        {10, 10, true, false},   // still held: nothing new
        {10, 10, false, false},
        {20, 30, true, true},    // both in one tick: left first, same time
        {20, 30, false, false},
    };
    auto logger = Logger::start(p.factory());
    ASSERT_TRUE(p.read_through());
    Raw raw = Logger::finish(std::move(logger));
    ASSERT_EQ(raw.samples.size(), 2u);  // an unmoved pointer adds nothing
    EXPECT_EQ(raw.samples[1].x, 20);
    ASSERT_EQ(raw.clicks.size(), 3u);
    EXPECT_EQ(raw.clicks[0].button, Button::Left);
    EXPECT_EQ(raw.clicks[0].t, raw.samples[0].t);
    EXPECT_EQ(raw.clicks[1].button, Button::Left);
    EXPECT_EQ(raw.clicks[2].button, Button::Right);
    EXPECT_EQ(raw.clicks[1].t, raw.clicks[2].t);
    EXPECT_EQ(raw.clicks[1].t, raw.samples[1].t);
}

TEST(Logger, CountedPressesCatchWhatFallsBetweenTicks) {
    using Presses = PointerState::Presses;
    ScriptedPointer p;
    p.states = {
        {10, 10, true, false, Presses{1, 0}},   // held at the start and pressed: one click, not two
        {10, 10, false, false, Presses{0, 0}},
        {20, 30, false, false, Presses{1, 0}},  // pressed and released between two ticks
        {40, 50, false, false, Presses{2, 1}},  // a double click and a right tap within one tick
        {40, 50, true, false, Presses{0, 0}},   // held but not counted: the count is what happened
        {40, 50, false, false, Presses{0, 0}},
    };
    auto logger = Logger::start(p.factory());
    ASSERT_TRUE(p.read_through());
    Raw raw = Logger::finish(std::move(logger));
    ASSERT_EQ(raw.samples.size(), 3u);
    std::vector<std::pair<double, Button>> got;
    for (const auto& c : raw.clicks) got.emplace_back(c.x, c.button);
    EXPECT_EQ(got, (std::vector<std::pair<double, Button>>{
                       {10, Button::Left}, {20, Button::Left}, {40, Button::Left}, {40, Button::Left}, {40, Button::Right}}));
    EXPECT_EQ(raw.clicks[1].t, raw.samples[1].t);  // at the tick that read it, with that tick's position
    EXPECT_EQ(raw.clicks[2].t, raw.samples[2].t);
}

TEST(Logger, ReleasedWithoutFinishStops) {
    ScriptedPointer p;
    p.states = {{1, 1, false, false}};
    auto before = std::chrono::steady_clock::now();
    { auto logger = Logger::start(p.factory()); }
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_TRUE(Logger::finish(Logger{}).samples.empty());
}

// A pointer off the recorded window is logged as leaving it: no cursor is drawn while it is away,
// and it never glides from where it left to where it came back.
TEST(Logger, APointerAwayLeavesThePictureAndComesBackInOneStep) {
    ScriptedPointer p;
    PointerState inside{30, 40}, away{30, 40}, back{70, 60};
    away.away = true;
    p.states = {inside, inside, inside, away, away, away, away, away, back, back};
    auto logger = Logger::start(p.factory());
    ASSERT_TRUE(p.read_through());
    Raw raw = Logger::finish(std::move(logger));
    ASSERT_GE(raw.samples.size(), 4u);
    const Instant s = raw.samples.front().t;
    const Instant stop = raw.samples.back().t + 50ms;
    auto log = event_log({0, 0, 100, 100}, raw, s);
    std::vector<bool> aways;
    for (const auto& x : raw.samples) aways.push_back(x.away);
    // The place before leaving and the moment before coming back are both logged at their own
    // ticks, so the path steps out and in.
    EXPECT_EQ(aways, (std::vector<bool>{false, false, true, true, false})) << raw.samples.size() << " samples";
    auto shown = [&](Instant t) {
        auto at = log.cursor_at(std::chrono::duration<double>(t - s).count());
        return at && at->x >= 0 && at->x <= 1 && at->y >= 0 && at->y <= 1;
    };
    ASSERT_EQ(raw.samples.size(), 5u);
    const Instant left = raw.samples[2].t, last_away = raw.samples[3].t, returned = raw.samples[4].t;
    EXPECT_TRUE(shown(s));
    EXPECT_TRUE(shown(raw.samples[1].t));
    for (Instant t = left; t <= last_away; t += 1ms) ASSERT_FALSE(shown(t)) << "drawn while away";
    EXPECT_TRUE(shown(returned));
    EXPECT_TRUE(shown(stop));
}

TEST(PointerLog, APlaceAwayIsJustPastTheNearestEdge) {
    struct Case {
        const char* name;
        double x, y;
        float fx, fy;
    } cases[] = {
        {"left", 10, 50, -0.01f, 0.5f},
        {"right", 95, 40, 1.01f, 0.4f},
        {"top", 50, 2, 0.5f, -0.01f},
        {"bottom", 40, 99, 0.4f, 1.01f},
        {"already outside", -30, 50, -0.3f, 0.5f},
    };
    for (const auto& c : cases) {
        Raw raw;
        raw.samples = {{at(0.5), c.x, c.y, true}};
        auto log = event_log({0, 0, 100, 100}, raw, S);
        ASSERT_EQ(log.cursor.size(), 1u) << c.name;
        EXPECT_FLOAT_EQ(log.cursor[0].x, c.fx) << c.name;
        EXPECT_FLOAT_EQ(log.cursor[0].y, c.fy) << c.name;
    }
}

// A pointer that stood still and then moves is logged standing until the tick before the move,
// once for each rest; a pause of a few ticks within a movement adds nothing. The working file
// a kill leaves holds the same samples.
TEST(PointerRest, AMoveAfterAStandKeepsWhereItStoodOncePerRest) {
    struct Case {
        const char* name;
        int still_ticks;  // readings at the second place, the first included
        size_t samples;
    } cases[] = {
        {"a rest of at least 30 ticks (125 ms)", 30, 4},
        {"a pause of 3 ticks within a movement", 3, 3},
    };
    for (const auto& c : cases) {
        ScriptedPointer p;
        p.states.push_back({10, 10});
        for (int i = 0; i < c.still_ticks; ++i) p.states.push_back({200, 150});
        for (int i = 0; i < 150; ++i) p.states.push_back({300, 100});  // then still until the end
        test_support::TempFolder take;
        auto journal = pointer_journal::open(take.path, {0, 0, 400, 300}, false);
        ASSERT_TRUE(journal);
        auto logger = Logger::start(p.factory(), pointer_journal::keeper(journal));
        ASSERT_TRUE(p.read_through());
        Raw raw = Logger::finish(std::move(logger));
        // A machine so busy that a pause's ticks lay 100 ms apart saw a rest there.
        const bool late = c.samples == 3 && raw.samples.size() == 4 && raw.samples[2].t - raw.samples[1].t >= 100ms;
        if (!late) {
            ASSERT_EQ(raw.samples.size(), c.samples) << c.name;
        }
        if (raw.samples.size() == 4) {
            const auto& [first, arrived, stood, moved] = std::tie(raw.samples[0], raw.samples[1], raw.samples[2], raw.samples[3]);
            EXPECT_EQ(first.x, 10) << c.name;
            EXPECT_EQ(std::pair(stood.x, stood.y), std::pair(arrived.x, arrived.y)) << c.name;
            EXPECT_GE(stood.t - arrived.t, 100ms) << c.name;
            EXPECT_LT(stood.t, moved.t) << c.name;
            EXPECT_EQ(moved.x, 300) << c.name;
        }
        // The working file was written at least half a second after the move: it holds it all.
        pointer_journal::video_start(*journal, raw.samples.front().t);
        auto kept = pointer_journal::read(take.path);
        ASSERT_TRUE(kept) << c.name;
        EXPECT_EQ(kept->raw.samples, raw.samples) << c.name;
    }
}

// Times near the clock's ends (a damaged or hostile working file) neither wrap round nor make
// the kept range start before the video.
TEST(PointerLog, TimesAtTheClocksEndsAreHeldThere) {
    const Instant end = Instant::max(), low = Instant::min();
    Raw raw;
    raw.samples = {{end - 1s, 10, 10}, {end - 500ms, 20, 10}, {end, 30, 10}};
    raw.clicks = {{end, 30, 10, Button::Left}};
    const Instant s = end - 2s;
    EXPECT_GE(kept_from(raw, s, true), s);
    auto [start, stop] = kept(raw, s, end, true, stop_clicks(raw, s, end, StopClick::WindowButton));
    EXPECT_GE(start, 0);
    EXPECT_LE(start, stop);
    // A video start at the clock's low end: every time is far after it, none before.
    auto log = event_log({0, 0, 100, 100}, raw, low);
    ASSERT_EQ(log.cursor.size(), 3u);
    for (const auto& c : log.cursor) EXPECT_GT(c.t, 0);
    ASSERT_EQ(log.clicks.size(), 1u);
    EXPECT_GT(log.clicks[0].t, 0);
}

}  // namespace
}  // namespace quillora_capture::pointer
