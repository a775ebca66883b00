/*
 * Checks how messages from the preview page are read and what they do to the editor's state. The
 * first test turns JSON into typed messages with read_msg; the others pass ready-made messages to
 * handle_msg on a Screen, a PreviewState over a take, and look at its signals, its project and its
 * undo stack. The actions are replaced by recorders, so a test sees which one a key called without
 * running it. Where a test sends several messages their order matters, as each starts from the
 * selection, playhead and history the one before left.
 */
#include <gtest/gtest.h>

#include "app/editor/preview/msg.h"
#include "app/editor/preview/preview_messages.h"
#include "app/editor/tests/take_fixture.h"

using namespace editor_test;
using namespace quillora::editor;
using nlohmann::json;

// Fields may come in any order, a whole number is taken for a time (3 gives 3.0), and a field the
// message has no use for, such as "code", is passed over. A missing field, a wrong type, a
// negative or fractional index and a value that isn't an object are refused.
TEST(Msg, ReadsTheKindsStrictly) {
    struct Case { const char* text; std::optional<Msg> want; } cases[] = {
        {R"({"kind":"tick","t":3,"playing":true})", Msg(msg::Tick{3.0, true})},
        {R"({"t":12.48,"playing":false,"kind":"tick"})", Msg(msg::Tick{12.48, false})},
        {R"({"kind":"key","key":"z","cmd":true,"shift":false,"code":"KeyZ"})", Msg(msg::Key{"z", true, false})},
        {R"({"kind":"pick","index":4})", Msg(msg::Pick{4})},
        {R"({"kind":"mask","index":0,"x":0.1234567891,"y":0,"w":0.5,"h":1})",
         Msg(msg::Mask{0, 0.1234567891f, 0, 0.5f, 1})},
        {R"({"kind":"stalled"})", Msg(msg::Stalled{})},
        {R"({"kind":"unread"})", Msg(msg::Unread{})},
        {R"({"kind":"key","key":"z","cmd":true})", std::nullopt},       // no "shift"
        {R"({"kind":"Tick","t":1,"playing":true})", std::nullopt},     // kinds match exactly
        {R"({"kind":"pick","index":-1})", std::nullopt},
        {R"({"kind":"pick","index":1.5})", std::nullopt},
        {R"({"kind":"pick","index":"1"})", std::nullopt},
        {R"({"kind":"tick","t":"1","playing":true})", std::nullopt},
        {R"({"kind":"tick","t":1,"playing":1})", std::nullopt},
        {R"({"kind":"key","key":5,"cmd":true,"shift":false})", std::nullopt},
        {R"({"kind":"mask","index":0,"x":0,"y":0,"w":0.5})", std::nullopt},
        {R"({"t":1,"playing":true})", std::nullopt},
        {R"(["tick"])", std::nullopt},
        {R"("tick")", std::nullopt},
        {R"({"kind":7})", std::nullopt},
    };
    for (const auto& c : cases) {
        // The texts must be well-formed JSON, since json::parse throws on anything else; a refusal
        // here therefore comes from read_msg.
        auto got = read_msg(json::parse(c.text));
        if (c.want) {
            // The error is read only if the assertion fails, the one case in which got holds one.
            ASSERT_TRUE(got) << c.text << ": " << got.error().text;
            EXPECT_EQ(*got, *c.want) << c.text;
        } else {
            EXPECT_FALSE(got) << c.text;
        }
    }
}

namespace {

// Members are destroyed in reverse order, so the state, with the document opened from the take,
// goes before the take itself.
struct Screen {
    Take take;
    PreviewState state;
    std::vector<std::string> ran;  // the actions called, in order

    explicit Screen(const Project& p) : take(p) {
        state.doc = take.open();
        state.playhead = ui::Signal<double>(0.0);
        state.playing = ui::Signal<bool>(false);
        state.stalled = ui::Signal<Stall>(Stall::None);
        // The recorders keep this Screen's address, so a Screen has to stay where it was built: in
        // a copy the actions would still write to the first one's list.
        auto record = [this](const char* what) { return [this, what] { ran.push_back(what); }; };
        state.actions.zoom = record("zoom");
        state.actions.split = record("split");
        state.actions.hide = record("hide");
        state.actions.toggle_music = record("music");
        state.actions.trim = [this](bool before) { ran.push_back(before ? "trim before" : "trim after"); };
    }
    void key(const std::string& k, bool cmd = false, bool shift = false) { handle_msg(msg::Key{k, cmd, shift}, state); }
    // Counts the changes that can be undone, so a key that should do nothing is shown by a number
    // that stays the same.
    size_t steps() const { return state.doc.history.peek().undo_stack.size(); }
};

// The split at 30 s makes two clips of the 60 s, 0 to 30 and 30 to 60. sample_project brings the
// two zooms that the Delete test counts.
Project with_items() {
    Project p = sample_project(60);
    p.masks = {{1, 4, 0.1f, 0.1f, 0.2f, 0.2f}, {5, 9, 0.5f, 0.5f, 0.1f, 0.1f}};
    p.music = {{"music-1.mp3", "One", 0, 10, 0, 0.5f, 1}};
    p.splits = {30};
    return p;
}

}  // namespace

// Shift is allowed with the brackets but not with the letters, whichever case the letter is
// reported in. A null ran means that no action may be called.
TEST(PreviewMessages, TheKeyMap) {
    struct Case { const char* key; bool cmd, shift; const char* ran; } cases[] = {
        {"z", false, false, "zoom"}, {"s", false, false, "split"}, {"h", false, false, "hide"},
        {"m", false, false, "music"}, {"[", false, false, "trim before"}, {"[", false, true, "trim before"},
        {"]", false, false, "trim after"}, {"]", false, true, "trim after"},
        {"Z", false, true, nullptr}, {"H", false, true, nullptr}, {"M", false, true, nullptr},
        {"S", false, true, nullptr}, {"z", false, true, nullptr}, {"s", true, false, nullptr},
        {"[", true, false, nullptr}, {"x", false, false, nullptr}, {"Shift", false, true, nullptr},
    };
    for (const auto& c : cases) {
        // A new Screen for each case, so ran holds only what this one key called.
        Screen s(with_items());
        s.key(c.key, c.cmd, c.shift);
        EXPECT_EQ(s.ran, c.ran ? std::vector<std::string>{c.ran} : std::vector<std::string>{})
            << c.key << " cmd " << c.cmd << " shift " << c.shift;
    }
}

TEST(PreviewMessages, UndoAndRedoWithCommandOrControl) {
    Screen s(with_items());
    const Project first = s.state.doc.project.peek();
    s.state.doc.change([](Project& p) { p.speed = 2; });
    s.key("z", true, false);
    EXPECT_EQ(s.state.doc.project.peek(), first);
    s.key("z", true, true);
    EXPECT_EQ(s.state.doc.project.peek().speed, 2);
    // Undone once more, so that the capital Z below has something to redo.
    s.key("z", true, false);
    s.key("Z", true, true);  // the browser may report a capital with Shift
    EXPECT_EQ(s.state.doc.project.peek().speed, 2);
    s.key("Z", true, false);  // a capital without Shift does nothing
    EXPECT_EQ(s.state.doc.project.peek().speed, 2);
}

// All four kinds are selected at once, so each press shows which of those still selected comes
// first.
TEST(PreviewMessages, DeleteTakesTheHiddenAreaThenTheZoomThenTheSongThenTheClip) {
    Screen s(with_items());
    auto& sel = s.state.selection;
    sel.mask.set(1);
    sel.zoom.set(0);
    sel.music.set(0);
    sel.clip.set(std::pair{0.0, 30.0});
    s.key("Delete");
    EXPECT_EQ(s.state.doc.project.peek().masks.size(), 1u);
    EXPECT_EQ(s.state.doc.project.peek().zooms.size(), 2u);
    // The press clears only the selection of what it deleted; the zoom's is kept, and the next
    // press falls to it.
    EXPECT_FALSE(sel.mask.peek());
    EXPECT_EQ(sel.zoom.peek(), std::optional<size_t>(0));
    s.key("Backspace", false, true);
    EXPECT_EQ(s.state.doc.project.peek().zooms.size(), 1u);
    s.key("Delete");
    EXPECT_TRUE(s.state.doc.project.peek().music.empty());
    s.key("Delete");  // the clip: removed, and it stays selected
    EXPECT_EQ(s.state.doc.project.peek().removed, (std::vector<std::pair<double, double>>{{0, 30}}));
    s.key("Delete");  // put back
    EXPECT_TRUE(s.state.doc.project.peek().removed.empty());
    // The area, the zoom, the song, the clip removed and the clip put back: putting back is a
    // change of its own, not an undo.
    EXPECT_EQ(s.steps(), 5u);
    s.key("Delete", true, false);  // with Command: nothing
    EXPECT_EQ(s.steps(), 5u);
    sel.clip.set(std::nullopt);
    s.key("Delete");
    EXPECT_EQ(s.steps(), 5u);
}

// A selection that no longer names an item counts as none: the clip chosen before a split is
// not one of the clips any more, so Delete removes nothing; an index past its list gives way to
// the next kind.
TEST(PreviewMessages, DeleteIgnoresASelectionThatNamesNothing) {
    Project p = sample_project(10);
    p.zooms = {{2, 4, 1.8f, 0.5f, 0.5f}};
    Screen s(p);
    // The whole take is one clip until the split at 5 s makes it 0 to 5 and 5 to 10; the pair kept
    // here then equals neither.
    s.state.selection.clip.set(std::pair{0.0, 10.0});
    s.state.doc.change([](Project& q) { q.splits = {5}; });  // S at 5 s
    // Counted after the split, which is an undo step itself.
    const size_t steps = s.steps();
    s.key("Delete");
    EXPECT_TRUE(s.state.doc.project.peek().removed.empty());
    EXPECT_EQ(s.steps(), steps);

    s.state.selection.mask.set(3);
    s.state.selection.zoom.set(0);
    s.key("Backspace");
    EXPECT_TRUE(s.state.doc.project.peek().zooms.empty());
    EXPECT_EQ(s.state.selection.zoom.peek(), std::nullopt);
    EXPECT_EQ(s.state.selection.mask.peek(), std::optional<size_t>(3));  // stale, left as it was
    EXPECT_EQ(s.steps(), steps + 1);
}

TEST(PreviewMessages, EscapeClearsEverySelection) {
    Screen s(with_items());
    auto& sel = s.state.selection;
    sel.mask.set(1);
    sel.zoom.set(0);
    sel.music.set(0);
    sel.clip.set(std::pair{0.0, 30.0});
    s.key("Escape", false, true);
    // An optional is true when it holds a value, so index 0 counts as a selection too.
    EXPECT_FALSE(sel.mask.peek() || sel.zoom.peek() || sel.music.peek() || sel.clip.peek());
    s.key("Escape");
    EXPECT_EQ(s.steps(), 0u);
}

TEST(PreviewMessages, TicksPicksAndDrags) {
    Screen s(with_items());
    handle_msg(msg::Tick{12.5, true}, s.state);
    EXPECT_EQ(s.state.playhead.peek(), 12.5);
    EXPECT_TRUE(s.state.playing.peek());
    s.state.selection.zoom.set(1);
    s.state.selection.music.set(0);
    // The project has two areas, yet index 7 is stored unchecked; picking an area also clears the
    // zoom and the song chosen before.
    handle_msg(msg::Pick{7}, s.state);  // taken as it comes
    EXPECT_EQ(s.state.selection.mask.peek(), std::optional<size_t>(7));
    EXPECT_FALSE(s.state.selection.zoom.peek() || s.state.selection.music.peek());
    const auto before = file_state(s.take.file);
    handle_msg(msg::Mask{5, 0.1f, 0.1f, 0.2f, 0.2f}, s.state);  // beyond the list
    EXPECT_EQ(s.steps(), 0u);
    EXPECT_EQ(file_state(s.take.file), before);
    handle_msg(msg::Mask{1, 0.9f, 0.2f, 0.3f, 0.25f}, s.state);
    const auto& m = s.state.doc.project.peek().masks[1];
    // The left edge is pulled back to 1 - w: 0.9 with a width of 0.3 gives 0.7, and the width is
    // kept.
    EXPECT_FLOAT_EQ(m.x, 0.7f);  // kept inside the frame
    EXPECT_EQ(m.w, 0.3f);
    EXPECT_EQ(s.steps(), 1u);
    // Loaded from disk right after the message, so the change must be in the take's file by the
    // time handle_msg returns.
    EXPECT_EQ(Project::load(s.take.file)->masks[1], m);
}

TEST(PreviewMessages, PlayingGivenUpShowsUntilTheClockIsSeenMovingWhilePlaying) {
    for (const auto& [given, why] : {std::pair{Msg(msg::Stalled{}), Stall::Held}, std::pair{Msg(msg::Unread{}), Stall::Unread}}) {
        Screen s(with_items());
        handle_msg(msg::Tick{3, true}, s.state);
        handle_msg(given, s.state);
        EXPECT_EQ(s.state.stalled.peek(), why);
        // The ticks run in turn on one Screen, so each is judged against the time before it: 3 to
        // 3 is no movement, 3 to 5 is movement but paused, and 5 to 5.2 while playing clears the
        // stall.
        struct Case { msg::Tick tick; Stall stalled; } cases[] = {
            {{3, false}, why},   // the stop that follows
            {{3, true}, why},    // played again, the clock still where it was
            {{5, false}, why},   // moved by hand while paused
            {{5.2, true}, Stall::None},
        };
        for (const auto& c : cases) {
            handle_msg(c.tick, s.state);
            EXPECT_EQ(s.state.stalled.peek(), c.stalled) << c.tick.t << (c.tick.playing ? " playing" : " paused");
        }
    }
}
