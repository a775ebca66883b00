/*
 * Holds the preview track's text, rebuilt in part after an edit, to the text of a full rebuild
 * from the same project and pointer log. The first tests call update on a TrackBuilder directly.
 * The later ones mount small probe components that get the text from use_track_text and append
 * what they are given to a shared list, so a test can compare the last text, count texts or look
 * for one that must not appear. Edits go in through the document, and the page is settled or its
 * clock advanced before the list is read again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/editor/model/music_edits.h"
#include "app/editor/model/style_edits.h"
#include "app/editor/preview/preview_track.h"
#include "app/editor/preview/track_builder.h"
#include "app/editor/tests/take_fixture.h"
#include "core/clips.h"
#include "core/zoom.h"
#include "ui/page.h"
#include "ui/ui.h"

using namespace std::chrono_literals;
using namespace editor_test;
using namespace quillora::editor;
using quillora_core::events::EventLog;

namespace {

// Five minutes (9,001 frames, so edits are split across threads) of a wandering pointer with
// clicks, zooms, cut pauses and a removed stretch.
struct Fixture {
    Project project;
    // Shared and const, so a test that needs other pointer data copies the log and hands over a
    // new pointer instead of changing this one.
    std::shared_ptr<const EventLog> log;
};

Fixture five_minutes() {
    Fixture f;
    Project& p = f.project;
    p.duration = 300;
    p.width = 2880;
    p.height = 1800;
    p.style.shadow = true;
    p.style.click_effect = true;
    p.style.hide_idle_cursor = true;
    p.style.cursor_smoothing = 0.08;
    auto log = std::make_shared<EventLog>();
    // A fixed seed gives the same take in every run, so a failure can be repeated.
    uint32_t state = 7;
    // One step of a linear congruential generator, wrapping at 32 bits. The shift keeps the upper
    // 24 bits, which a float holds exactly, so dividing by 2^24 gives a value from 0 up to but not
    // including 1.
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    float x = 0.5f, y = 0.5f;
    for (int i = 0; i < 300 * 60; ++i) {
        // Rests now and then, so the idle cursor fades.
        if ((i / 600) % 3 != 2) {
            // Two ten-second stretches of movement are followed by one of rest: i from 1200 to
            // 1799, 20 s to 30 s, leaves x and y alone. A step is at most 0.01 either way, held
            // within 0 to 1.
            x = std::fmin(std::fmax(x + (next() - 0.5f) * 0.02f, 0.0f), 1.0f);
            y = std::fmin(std::fmax(y + (next() - 0.5f) * 0.02f, 0.0f), 1.0f);
        }
        // Sampled at rest too, with the position unchanged, so the log has 60 entries a second
        // without gaps.
        log->cursor.push_back({i / 60.0, x, y});
    }
    // Braces evaluate their values from left to right, so the order of the two draws is fixed and
    // the take stays repeatable.
    for (double t = 1; t < 300; t += 3.7) log->clicks.push_back({t, next(), next()});
    // Twenty zooms of 5 s, in order and 10 s apart: 1 to 6, 16 to 21, and so on to 286 to 291.
    for (int i = 0; i < 20; ++i) p.zooms.push_back({i * 15.0 + 1, i * 15.0 + 6, 1.8f, next(), next()});
    p.blanks = quillora_core::blanks::BlankParams{};
    // Thirty pauses of 1.1 s, from 7.5 to 8.6 up to 297.5 to 298.6. The flag is true at indexes 0,
    // 4, 8 and so on, so the tests that set keep at 2 and 5 change something.
    for (int i = 0; i < 30; ++i) p.cuts.push_back({i * 10.0 + 7.5, i * 10.0 + 8.6, i % 4 == 0});
    // Covers the whole zoom from 121 to 126 and the whole pause from 127.5 to 128.6, so edits are
    // also built around items that lie inside a removed stretch.
    p.removed = {{120, 131.5}};
    p.music = {{"music-1.mp3", "Song", 0, 100, 0, 0.5f, 1}};
    f.log = std::move(log);
    return f;
}

// Past ten minutes, a take's builds run on the blocking pool.
Fixture twelve_minutes() {
    // Only the duration grows. The pointer samples, clicks, zooms and cuts still end before 300 s,
    // and the last seven minutes hold none.
    Fixture f = five_minutes();
    f.project.duration = 720;
    return f;
}

struct Length {
    const char* name;
    Fixture (*make)();
};
const Length lengths[] = {{"five minutes, built in place", five_minutes},
                          {"twelve minutes, built on the blocking pool", twelve_minutes}};

// The expected text: it takes the edited project from the caller and only the log from the
// fixture, so the fixture's own project may be out of date.
std::string full(const Project& p, const Fixture& f) { return full_track_text(p, *f.log); }

}  // namespace

TEST(TrackBuilder, EveryEditGivesTheFullRebuildsText) {
    Fixture f = five_minutes();
    TrackBuilder builder;
    Project p = f.project;
    // A builder with no earlier text must give one. Later calls give a text only when it differs
    // from the last.
    auto first = update(builder, p, f.log);
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->empty());
    EXPECT_EQ(*first, full(p, f));

    using quillora_core::project::Aspect;
    // The edits pile up on one project and one builder, so each starts from what the one before
    // left, and their order matters: cutting goes on again only after it went off. The zoom at
    // index 4 ends at 66 and is drawn out to 68.9, across the pause from 67.5 to 68.6.
    struct Case {
        const char* what;
        std::function<void(Project&)> edit;
        // When false, update must answer nullopt, so a change of volume or background sends no
        // text on.
        bool changes;  // the track's text changes
    } cases[] = {
        {"padding", [](Project& p) { p.style.padding = 0.13f; }, true},
        {"frame shape", [](Project& p) { p.style.aspect = Aspect::Portrait9x16; }, true},
        {"a zoom's start", [](Project& p) { quillora_core::zoom::set_bounds(p.zooms, 3, 44.2, p.zooms[3].end, p.duration); }, true},
        {"a zoom's end over a cut", [](Project& p) { quillora_core::zoom::set_bounds(p.zooms, 4, p.zooms[4].start, 68.9, p.duration); }, true},
        {"a zoom's scale", [](Project& p) { p.zooms[7].scale = 3.1f; }, true},
        {"a zoom's focus", [](Project& p) { p.zooms[7].x = 0.05f; p.zooms[7].y = 0.95f; }, true},
        {"a new zoom", [](Project& p) { quillora_core::zoom::insert(p.zooms, {10, 12.5, 1.8f, 0.2f, 0.8f}); }, true},
        {"a zoom deleted", [](Project& p) { p.zooms.erase(p.zooms.begin() + 2); }, true},
        {"a kept cut", [](Project& p) { p.cuts[5].keep = true; }, true},
        {"a removed clip", [](Project& p) { quillora_core::clips::remove(p.removed, 200, 212.25); }, true},
        {"cutting off", [](Project& p) { p.blanks.reset(); }, true},
        {"cutting on again", [](Project& p) { p.blanks = quillora_core::blanks::BlankParams{}; }, true},
        {"speed", [](Project& p) { p.speed = 1.5; }, true},
        {"cursor size", [](Project& p) { p.style.cursor_scale = 2.3f; }, true},
        {"cursor smoothing", [](Project& p) { p.style.cursor_smoothing = 0.21; }, true},
        {"idle cursor shown", [](Project& p) { p.style.hide_idle_cursor = false; }, true},
        {"no rings", [](Project& p) { p.style.click_effect = false; }, true},
        {"corners and shadow", [](Project& p) { p.style.radius = 0.04f; p.style.shadow = false; }, true},
        {"a song's volume", [](Project& p) { p.music[0].volume = 0.1f; }, false},
        {"a hidden area", [](Project& p) { p.masks.push_back({1, 4, 0.1f, 0.1f, 0.2f, 0.2f}); }, false},
        {"the background", [](Project& p) { p.style.background = quillora_core::project::Color{"#18181b"}; }, false},
        {"split points", [](Project& p) { p.splits = {50, 150}; }, false},
        {"zooms out of order", [](Project& p) { std::swap(p.zooms[0], p.zooms[5]); }, true},
        {"a longer recording", [](Project& p) { p.duration = 301; }, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.edit(p);
        auto text = update(builder, p, f.log);
        EXPECT_EQ(text.has_value(), c.changes);
        // Compared inside EXPECT_TRUE, so a failure prints the short message and not two texts of
        // thousands of frames.
        if (text) EXPECT_TRUE(*text == full(p, f)) << "differs from a full rebuild";
    }
}

TEST(TrackBuilder, ADamagedDocumentGivesTheEmptyTextOnce) {
    Fixture f = five_minutes();
    TrackBuilder builder;
    Project p = f.project;
    ASSERT_TRUE(update(builder, p, f.log));
    // 25 hours, or 90,000 s, is more than the builder takes: it answers with the empty text, which
    // is a change from the text before.
    p.duration = 25 * 3600;
    EXPECT_EQ(update(builder, p, f.log), std::optional<std::string>(""));
    p.speed = 2;
    // The speed would change a sound document's text, but here the result is still empty, so there
    // is nothing new to give.
    EXPECT_EQ(update(builder, p, f.log), std::nullopt);
    // The speed of 2 set meanwhile stays, so the text that comes back must include an edit made
    // while the document was damaged.
    p.duration = 300;
    auto back = update(builder, p, f.log);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, full(p, f));
}

namespace {

struct HookProps {
    Doc doc;
    std::shared_ptr<const EventLog> log;
    std::shared_ptr<std::vector<std::string>> seen;  // every text the screen was given
};

ui::Node TrackProbe(const HookProps& props) {
    auto text = use_track_text(props.doc, ui::use_signal(props.log));
    auto seen = props.seen;
    // Reading the text in the effect makes it run again when the text changes, so the list grows
    // by one for each text shown.
    ui::use_effect([=] { seen->push_back(*text.read()); });
    auto doc = props.doc;
    // An input event edits the padding live, and the change event at the end of a drag settles the
    // edits into one undo step.
    return ui::div(ui::input(ui::cls("padding"), ui::type("range"),
                             ui::on_input([=](ui::Event& e) { style::padding(doc, std::stod(e.value)); }),
                             ui::on_change([=] { doc.settle(); })));
}

// A take open on a screen that holds its track, the first build arrived.
struct OnScreen {
    // Members are initialised in the order declared here: the document opens from the take, and
    // the page's component is given the document and the list, so page must stay last.
    Take take;
    Doc doc;
    std::shared_ptr<std::vector<std::string>> seen = std::make_shared<std::vector<std::string>>();
    ui::Page page;

    explicit OnScreen(const Fixture& f)
        : take(f.project), doc(take.open()), page(ui::component(TrackProbe, HookProps{doc, f.log, seen})) {
        // Waits for the first build, so a test can read seen->back() as soon as the object exists.
        page.settle();
    }
};

struct ArrivingProps {
    Doc doc;
    LogSignal log;
    std::shared_ptr<std::vector<std::string>> seen;
    std::function<void(Project&)> first_edit;  // made at once, while the first build runs
};

ui::Node ArrivingProbe(const ArrivingProps& props) {
    auto text = use_track_text(props.doc, props.log);
    auto seen = props.seen;
    ui::use_effect([=] { seen->push_back(*text.read()); });
    // Makes the edit as the component mounts, so the first build was started from a project
    // without it.
    ui::use_effect([doc = props.doc, edit = props.first_edit] { doc.change(edit); });
    return ui::div();
}

struct FollowProps {
    Doc doc;
    LogSignal log;
    std::shared_ptr<std::vector<std::string>> seen;
    // Shared so that a test can put a new step in after the component is mounted. An empty
    // function means there is nothing to run.
    std::shared_ptr<std::function<void()>> then;  // once, when the next change reaches the screen
};

// Runs `then` in the same turn as the track's own reaction to a change, so it lands while the
// build that change started is still under way.
ui::Node FollowProbe(const FollowProps& props) {
    auto text = use_track_text(props.doc, props.log);
    auto seen = props.seen;
    ui::use_effect([=] { seen->push_back(*text.read()); });
    ui::use_effect([doc = props.doc, then = props.then] {
        (void)doc.project.read();
        // The slot is emptied before the step runs. The step may change the project, which runs
        // this effect again, and a step still in place would repeat itself.
        if (auto step = std::exchange(*then, nullptr)) step();
    });
    return ui::div();
}

}  // namespace

TEST(PreviewTrack, ALongTakesEditDuringItsBuildFollowsItAndANewLogVoidsIt) {
    Fixture f = twelve_minutes();
    Take take(f.project);
    Doc doc = take.open();
    auto seen = std::make_shared<std::vector<std::string>>();
    const LogSignal log(f.log);
    auto then = std::make_shared<std::function<void()>>();
    ui::Page page(ui::component(FollowProbe, FollowProps{doc, log, seen, then}));
    page.settle();
    ASSERT_TRUE(seen->back() == full(doc.project.peek(), f));

    // The smoothing lands while the padding's build runs: both texts are shown, in turn.
    Project padded = doc.project.peek();
    // The project as it stands between the two edits, worked out beforehand because the document
    // moves past it within one turn.
    padded.style.padding = 0.1f;
    *then = [&] { doc.change([](Project& p) { p.style.cursor_smoothing = 0.2; }); };
    // The step must already be in place here, since this change is what sets it off.
    doc.change([](Project& p) { p.style.padding = 0.1f; });
    page.settle();
    EXPECT_DOUBLE_EQ(doc.project.peek().style.cursor_smoothing, 0.2);
    EXPECT_TRUE(seen->back() == full(doc.project.peek(), f));
    // Exactly one: none would mean the first edit's build was dropped, two that it was shown
    // again.
    EXPECT_TRUE(std::ranges::count(*seen, full(padded, f)) == 1) << "the first edit's build was not shown on its own";

    // A log that arrives while an edit's build runs voids that build: no text over the old log
    // with the edit is ever shown.
    auto moved = std::make_shared<EventLog>(*f.log);
    for (auto& c : moved->cursor) c.y = 1.0f - c.y;
    Fixture g{f.project, moved};
    const size_t before = seen->size();
    *then = [&] { log.set(moved); };
    doc.change([](Project& p) { p.zooms[2].scale = 2.2f; });
    page.settle();
    EXPECT_TRUE(seen->back() == full(doc.project.peek(), g));
    // What the voided build would have given: the project with the new zoom scale over the old
    // log.
    const std::string voided = full(doc.project.peek(), f);
    EXPECT_TRUE(std::none_of(seen->begin() + before, seen->end(), [&](const std::string& t) { return t == voided; }));
}

TEST(PreviewTrack, FollowsSettledEditsUndoRedoAndReloadsAtOnce) {
    for (const auto& length : lengths) {
        SCOPED_TRACE(length.name);
        Fixture f = length.make();
        OnScreen on(f);
        ASSERT_EQ(on.seen->back(), full(on.doc.project.peek(), f));

        // The steps run in order on one open take, so undo and redo work on the history left by
        // the two changes before them.
        struct Case {
            const char* what;
            std::function<void()> step;
        } cases[] = {
            {"a change", [&] { on.doc.change([](Project& p) { p.zooms[1].scale = 2.5f; }); }},
            {"another", [&] { music::set_ducking(on.doc, true); on.doc.change([](Project& p) { p.style.padding = 0.02f; }); }},
            {"undo", [&] { on.doc.undo(); }},
            {"undo again", [&] { on.doc.undo(); }},
            {"redo", [&] { on.doc.redo(); }},
            {"a reload", [&] {
                 // Stands for a change made to the file from outside: a copy is edited and saved
                 // without going through the open document.
                 Project theirs = on.doc.project.peek();
                 theirs.cuts[2].keep = true;
                 theirs.zooms.pop_back();
                 ASSERT_TRUE(theirs.save(on.take.file));
                 // Sets the file's time outright, so noticing the change doesn't depend on the
                 // clock having moved on since the take was opened.
                 set_time(on.take.file, 1'800'000'000);
                 on.doc.reload_if_changed();
             }},
        };
        for (auto& c : cases) {
            SCOPED_TRACE(c.what);
            on.page.dispatch(ui::Event{});  // a handler's turn on the UI thread
            c.step();
            on.page.settle();  // no clock moves: nothing waits
            EXPECT_TRUE(on.seen->back() == full(on.doc.project.peek(), f));
        }
    }
}

TEST(PreviewTrack, EditsDuringTheFirstBuildAndALaterLogAreTakenIn) {
    Fixture f = five_minutes();
    Take take(f.project);
    Doc doc = take.open();
    auto seen = std::make_shared<std::vector<std::string>>();
    const LogSignal log(f.log);
    // The first build runs on the blocking pool with the project as it was; a settled slider
    // lands before it comes back and is taken in.
    ui::Page page(ui::component(ArrivingProbe, ArrivingProps{doc, log, seen, [](Project& p) { p.style.padding = 0.12f; }}));
    ASSERT_FALSE(seen->empty());
    // Until the first build comes back, the screen is given the empty text.
    EXPECT_EQ(seen->front(), "");
    EXPECT_FLOAT_EQ(doc.project.peek().style.padding, 0.12f);
    EXPECT_TRUE(seen->back() == full(doc.project.peek(), f));

    // Another log (the pointer log after the empty one) is built from nothing, and edits go on
    // in part from there.
    auto moved = std::make_shared<EventLog>(*f.log);
    for (auto& c : moved->cursor) c.x = 1.0f - c.x;
    Fixture g{f.project, moved};
    log.set(moved);
    page.settle();
    EXPECT_TRUE(seen->back() == full(doc.project.peek(), g));
    // A small edit after the new log: a builder still holding parts made from the old one would
    // give a text that differs from the full rebuild.
    doc.change([](Project& p) { p.zooms[2].scale = 2.2f; });
    page.settle();
    EXPECT_TRUE(seen->back() == full(doc.project.peek(), g));
}

TEST(PreviewTrack, LiveInputsRebuildAtMostOncePerFrameAndTheLastAlways) {
    for (const auto& length : lengths) {
        SCOPED_TRACE(length.name);
        Fixture f = length.make();
        OnScreen on(f);
        // Texts shown while opening are left out of the count.
        const size_t opened = on.seen->size();
        // A drag of 100 inputs, 1 ms apart, from 0.061 to 0.16. One build for each would give 100
        // texts, where 2 to 5 are allowed.
        for (int i = 1; i <= 100; ++i) {
            on.page.input(".padding", std::to_string(0.06 + 0.001 * i));
            on.page.advance(1ms);
        }
        // Time for a build still waiting on its frame, without which the last input might not be
        // shown yet.
        on.page.advance(100ms);
        const size_t builds = on.seen->size() - opened;
        EXPECT_GE(builds, 2u);
        EXPECT_LE(builds, 5u);
        EXPECT_TRUE(on.seen->back() == full(on.doc.project.peek(), f));
        EXPECT_FLOAT_EQ(on.doc.project.peek().style.padding, 0.16f);
        on.page.change(".padding", "0.16");
        // The whole drag must be undone in one step, not in a hundred.
        EXPECT_EQ(on.doc.history.peek().undo_stack.size(), 1u);
    }
}
