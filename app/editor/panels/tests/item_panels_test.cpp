// The zoom, hidden-area and clip panels on the editor screen of a take folder, every edit checked
// in `project.json` on disk as well.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/editor/editor.h"
#include "app/editor/panels/clip_panel.h"
#include "app/editor/panels/zoom_panel.h"
#include "app/editor/tests/take_fixture.h"
#include "app/shell/settings.h"
#include "base/files.h"
#include "base/testing/temp_folder.h"
#include "core/events.h"
#include "ui/page.h"

using namespace quillora::editor;
using namespace std::chrono_literals;
using editor_test::file_state;
using editor_test::set_time;
using quillora_core::mask::Cover;
using quillora_core::mask::Mask;
using quillora_core::zoom::Zoom;
using test_support::ScopedEnv;
using test_support::TempFolder;
namespace fs = std::filesystem;

namespace {

// The tests stamp their own saves with this fixed time instead of the clock, so the last test can
// give its outside rewrite a time that is sure to differ, ten seconds later.
constexpr long first_time = 1'700'000'000;
using Ranges = std::vector<std::pair<double, double>>;

// Zooms are stored in the order given. The tests pick them by position, so callers list them by
// start time.
Project take_of(double duration, std::vector<Zoom> zooms = {}) {
    Project p = Project::create(1280, 720, {}, duration);
    p.zooms = std::move(zooms);
    return p;
}

// The spans 0–2, 5–7.5 and 10–12 leave gaps of 3 s and 2.5 s. The middle zoom has a neighbour on
// both sides and its own focus point, which makes it the one to select for clamping and focus
// checks.
Project three_zooms() { return take_of(20, {{0, 2, 1.8f, 0.5f, 0.5f}, {5, 7.5, 1.8f, 0.3f, 0.6f}, {10, 12, 2.5f, 0.5f, 0.5f}}); }

// The rectangle is the same for each area, so areas in a test differ only in their times and
// cover.
Mask area(double start, double end, Cover cover = Cover::Solid) { return {start, end, 0.1f, 0.1f, 0.3f, 0.2f, cover}; }

// The editor screen on a take folder of its own.
struct Screen {
    // Member order matters. The folder must exist before the two variables below that point into
    // it, and members go in reverse order, so the page is torn down before the settings, folders
    // and environment it was built on.
    TempFolder config;
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.path.string()};
    ScopedEnv library{"ORVANDEL_LIBRARY", (config / "library").string()};
    ScopedEnv gateway{"QUILLORA_GATEWAY_URL", "http://127.0.0.1:9"};
    TempFolder take;
    ui::Signal<quillora::settings::Settings> settings{quillora::settings::Settings{}};
    // Null until open() is called, and operator-> hands this pointer out unchecked, so `s->` is
    // valid only after open().
    std::unique_ptr<ui::Page> page;

    // The recording only has to be present under this name. These tests never need its sound or
    // picture, so a line of text does.
    explicit Screen(const Project& project) {
        write(project);
        (void)base::files::write_atomic(take / "screen.mov", "not really a movie");
    }
    fs::path file() const { return take / "project.json"; }
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this one: the
    // constructor would carry on with the test already marked as failed.
    void write(const Project& project, long time = first_time) {
        ASSERT_TRUE(project.save(file()));
        set_time(file(), time);
    }
    // Reads the file afresh on each call, so it shows what reached the disk and not what the
    // editor holds in memory. A failed load gives a default Project.
    Project saved() const { return Project::load(file()).value_or(Project{}); }
    editor_test::FileState state() const { return file_state(file()); }
    // Builds the editor on the folder as it is now, so anything it should find there, such as
    // `events.json`, has to be written first. Settling before the return lets the first lookup see
    // a finished page.
    ui::Page& open() {
        page = std::make_unique<ui::Page>(ui::provide(settings, ui::component(Editor, EditorProps{take.path})));
        page->settle();
        return *page;
    }
    ui::Page* operator->() { return page.get(); }
    // Plays the part of the video player: it finds the script that sets up the send function and
    // delivers the JSON on that script's channel. A "tick" message places the playhead and a
    // "pick" message chooses a hidden area on the stage.
    void player(const std::string& json) {
        auto channel = page->script("window.tw.send = function");
        ASSERT_TRUE(channel);
        page->send(channel->id, json);
        page->settle();
    }
    std::string heading() { return page->text(".inspector h2"); }
    // Looks the element up anew on each call, so a redraw since the last click can't leave it
    // holding an old one.
    void click(const char* selector, const char* text) { page->click(page->find_text(selector, text)); }
    void undo() { click(".transport button", "Undo"); }
    // The range input of the side column's slider labelled `name`, and the value shown beside it.
    ui::PageElement field(const std::string& name) {
        for (auto& f : page->all(".inspector label.field"))
            if (f.find(".row span").text() == name) return f;
        // A function that returns a value can't use ASSERT, so the failure is recorded and a
        // lookup that matches nothing is returned in place of the slider.
        ADD_FAILURE() << "no slider " << name;
        return page->find("no-such-slider");
    }
    ui::PageElement slider(const std::string& name) { return field(name).find("input"); }
    std::string shown(const std::string& name) { return field(name).find(".value").text(); }
};

// Joins text and class with a dot, so a button "Delete" of class "danger" becomes "Delete.danger".
// A missing class and an empty one both give the bare text, and the class is only dereferenced
// once it is known to be there.
std::vector<std::string> button_texts(ui::Page& page, const std::string& selector) {
    std::vector<std::string> out;
    for (auto& b : page.all(selector)) out.push_back(b.text() + (b.attr("class").value_or("").empty() ? "" : "." + *b.attr("class")));
    return out;
}

}  // namespace

TEST(ZoomPanel, ShowsTheZoom) {
    Screen s(three_zooms());
    s.open();
    // Positions count from zero and headings from one, so element 1 is "Zoom 2".
    s->click(s->all(".timeline .zoom")[1]);
    EXPECT_EQ(s.heading(), "Zoom 2");
    std::vector<std::string> rows;
    // A row's text runs the label and the value together, hence "Start5.00 s" without a space.
    for (auto& r : s->all(".zoom-panel label.field .row")) rows.push_back(r.text());
    EXPECT_EQ(rows, (std::vector<std::string>{"Start5.00 s", "End7.50 s", "Zoom1.8\u00D7", "Focus left\u2013right30%",
                                              "Focus top\u2013bottom60%"}));
    // Start and End span the whole 20 s recording, not just the room between the neighbours, which
    // is enforced when an edit arrives. The long decimals are single-precision numbers widened to
    // double: 1.8f prints as 1.7999999523162842.
    struct Bounds { const char *name, *min, *max, *step, *value; } bounds[] = {
        {"Start", "0", "20", "0.05", "5"},
        {"End", "0", "20", "0.05", "7.5"},
        {"Zoom", "1.1", "4", "0.1", "1.7999999523162842"},
        {"Focus left\u2013right", "0", "1", "0.01", "0.30000001192092896"},
        {"Focus top\u2013bottom", "0", "1", "0.01", "0.6000000238418579"},
    };
    for (const auto& b : bounds) {
        auto input = s.slider(b.name);
        EXPECT_EQ(input.attr("type"), "range") << b.name;
        EXPECT_EQ(input.attr("min"), b.min) << b.name;
        EXPECT_EQ(input.attr("max"), b.max) << b.name;
        EXPECT_EQ(input.attr("step"), b.step) << b.name;
        EXPECT_EQ(input.attr("value"), b.value) << b.name;
    }
    EXPECT_EQ(button_texts(*s.page, ".zoom-panel .buttons button"),
              (std::vector<std::string>{"Go to start", "Delete.danger", "Done"}));
}

// Here `input` is a move during a drag and `change` is the release. Both carry the raw slider
// value, so both have to be held to the limits.
TEST(ZoomPanel, TimesStayBetweenTheNeighbours) {
    Screen s(three_zooms());
    s.open();
    s->click(s->all(".timeline .zoom")[1]);
    // Into the previous zoom: stops at its end.
    s->input(s.slider("Start"), "1");
    // Zoom 1 ends at 2, so a start of 1 is held at 2. The slider's own value is checked too, since
    // the handle must not stay where the edit was refused.
    EXPECT_EQ(s.shown("Start"), "2.00 s");
    EXPECT_EQ(s.slider("Start").attr("value"), "2");
    // Back to the original start, and released, so that the End check below measures from 5.
    s->input(s.slider("Start"), "5");
    s->change(s.slider("Start"), "5");
    // Closer than 0.3 s to the start.
    s->input(s.slider("End"), "5.1");
    // 5.1 is only 0.1 s after the start, so the end is held at 5 + 0.3 = 5.3.
    EXPECT_EQ(s.shown("End"), "5.30 s");
    s->change(s.slider("End"), "5.1");
    const Zoom z = s.saved().zooms[1];
    EXPECT_EQ(z.start, 5);
    // The end comes from a sum in floating point, so it is compared with a small tolerance. The
    // start is a plain 5 and can be compared exactly.
    EXPECT_DOUBLE_EQ(z.end, 5.3);

    // A gap shorter than 0.3 s: the zoom fills it, whatever the input.
    Screen narrow(take_of(20, {{0, 2, 1.8f, 0.5f, 0.5f}, {2.05, 2.15, 1.8f, 0.5f, 0.5f}, {2.2, 4, 1.8f, 0.5f, 0.5f}}));
    narrow.open();
    narrow->click(narrow->all(".timeline .zoom")[1]);
    // Values before the gap, inside it, after it and at the very end of the recording must all
    // give the same span.
    for (const char* v : {"0", "2.1", "3", "20"}) {
        narrow->input(narrow.slider("Start"), v);
        EXPECT_EQ(narrow.shown("Start"), "2.00 s") << v;
        EXPECT_EQ(narrow.shown("End"), "2.20 s") << v;
    }
    narrow->change(narrow.slider("Start"), "20");
    EXPECT_EQ(narrow.saved().zooms[1].start, 2);
    EXPECT_DOUBLE_EQ(narrow.saved().zooms[1].end, 2.2);
}

// A drag may send many inputs but becomes one undo step, made on release. Until then the panel
// shows the new value while the file stays as it was.
TEST(ZoomPanel, ADragIsOneStep) {
    Screen s(three_zooms());
    s.open();
    s->click(s->all(".timeline .zoom")[1]);
    const auto before = s.state();
    s->input(s.slider("Start"), "4");
    s->input(s.slider("Start"), "3");
    s->input(s.slider("Zoom"), "abc");  // not a number: nothing
    EXPECT_EQ(s.state(), before);       // live edits write nothing
    EXPECT_EQ(s.shown("Zoom"), "1.8\u00D7");
    s->change(s.slider("Start"), "3");
    EXPECT_EQ(s.saved().zooms[1].start, 3);
    // The drag went from 5 through 4 to 3. One undo returns to 5, not 4, so the moves in between
    // left no steps of their own.
    s.undo();
    EXPECT_EQ(s.saved().zooms[1].start, 5);
    EXPECT_EQ(s.saved().zooms[1].end, 7.5);
    EXPECT_EQ(s.shown("Start"), "5.00 s");

    // Zoom and focus, narrowed to single precision; there and back is nothing.
    s->input(s.slider("Zoom"), "4");
    s->change(s.slider("Zoom"), "4");
    s->input(s.slider("Focus left\u2013right"), "0.25");
    s->change(s.slider("Focus left\u2013right"), "0.25");
    s->input(s.slider("Focus top\u2013bottom"), "0.9");
    // The drag goes to 0.9 and returns to the text the slider started with. Narrowed to single
    // precision that is 0.6f again, the stored value, so the release has nothing to record.
    s->input(s.slider("Focus top\u2013bottom"), "0.6000000238418579");
    const auto settled = s.state();
    s->change(s.slider("Focus top\u2013bottom"), "0.6000000238418579");
    EXPECT_EQ(s.state(), settled);
    const Zoom z = s.saved().zooms[1];
    // 4 and 0.25 are exact in single precision, but 0.6 is not, so the stored focus must be
    // compared with 0.6f and not with the double 0.6.
    EXPECT_EQ(z.scale, 4.0f);
    EXPECT_EQ(z.x, 0.25f);
    EXPECT_EQ(z.y, 0.6f);
    EXPECT_EQ(s.shown("Zoom"), "4.0\u00D7");
    EXPECT_EQ(s.shown("Focus left\u2013right"), "25%");
    // This takes back the left–right focus and leaves the scale at 4. Had the drag there and back
    // made a step, this undo would have used itself up on that one.
    s.undo();
    EXPECT_EQ(s.saved().zooms[1].x, 0.3f);
    EXPECT_EQ(s.saved().zooms[1].scale, 4.0f);
}

TEST(ZoomPanel, ButtonsGoDeleteAndClose) {
    Project p = three_zooms();
    // Moving the last zoom to 12.5–14 gives the seek command a fraction to print, and a start by
    // which this zoom can be told apart after the deletion.
    p.zooms[2].start = 12.5;
    p.zooms[2].end = 14;
    Screen s(p);
    s.open();
    s->click(s->all(".timeline .zoom")[2]);
    const auto before = s.state();
    s.click(".zoom-panel button", "Go to start");
    // The seek is the latest script sent to the page. Going to the start moves the player only, so
    // the file must not change.
    EXPECT_EQ(s->scripts().back().text, "window.tw.seek(12.5)");
    EXPECT_EQ(s.state(), before);
    s.undo();  // nothing to undo
    EXPECT_EQ(s.state(), before);
    EXPECT_EQ(s.heading(), "Zoom 3");

    s.click(".zoom-panel button", "Done");
    EXPECT_EQ(s.heading(), "Style");
    EXPECT_EQ(s.state(), before);
    EXPECT_EQ(s->count(".timeline .zoom.selected"), 0u);

    s->click(s->all(".timeline .zoom")[1]);
    s.click(".zoom-panel button", "Delete");
    EXPECT_EQ(s.heading(), "Style");
    ASSERT_EQ(s.saved().zooms.size(), 2u);
    // With the middle zoom gone the one starting at 12.5 moves up to position 1, which shows that
    // the selected zoom was deleted and not a neighbour.
    EXPECT_EQ(s.saved().zooms[1].start, 12.5);
    s.undo();
    EXPECT_EQ(s.saved().zooms.size(), 3u);
    EXPECT_EQ(s->count(".timeline .zoom"), 3u);
    EXPECT_EQ(s.heading(), "Style");  // the selection stays cleared
}

TEST(ZoomPanel, ANewZoomLooksAtThePointer) {
    for (bool with_log : {true, false}) {
        SCOPED_TRACE(with_log);
        Screen s(three_zooms());
        if (with_log) {
            quillora_core::events::EventLog log;
            // The playhead will be at 3, midway between two samples at the same spot, so the
            // expected focus doesn't depend on how the position between samples is worked out. The
            // samples at 0 and 20 lie elsewhere and would show up if they were picked.
            log.cursor = {{0, 0.5f, 0.5f}, {2.9, 0.25f, 0.75f}, {3.1, 0.25f, 0.75f}, {20, 0.9f, 0.9f}};
            ASSERT_TRUE(quillora_core::events::save(log, s.take / "events.json"));
        }
        s.open();
        // 3 s falls in the free gap between the first zoom's end at 2 and the second's start at 5,
        // so the new zoom has room and takes second place in the list.
        s.player(R"({"kind":"tick","t":3,"playing":false})");
        s.click(".transport button", "+ Zoom");
        EXPECT_EQ(s.heading(), "Zoom 2");
        EXPECT_EQ(s.shown("Zoom"), "1.8\u00D7");
        // Without a log there is no pointer to follow, and the focus falls back to the middle of
        // the picture.
        EXPECT_EQ(s.shown("Focus left\u2013right"), with_log ? "25%" : "50%");
        EXPECT_EQ(s.shown("Focus top\u2013bottom"), with_log ? "75%" : "50%");
        // A new zoom is written at once, since adding it is a single click with no release to wait
        // for.
        ASSERT_EQ(s.saved().zooms.size(), 4u);
        EXPECT_EQ(s.saved().zooms[1].start, 3);
    }
}

TEST(MaskPanel, ShowsTheArea) {
    // The zoom is there so that the end of the test can switch between a selected zoom and a
    // selected area.
    Project p = take_of(20, {{2, 4, 1.8f, 0.5f, 0.5f}});
    p.masks = {area(1, 3), area(5, 9)};
    Screen s(p);
    s.open();
    s->click(s->all(".timeline .mask-span")[1]);
    EXPECT_EQ(s.heading(), "Hidden area 2");
    EXPECT_EQ(s->text(".mask-panel .field > span"), "Cover");
    // The class "on" marks the cover in use. The other button has an empty class attribute, which
    // the next check reads directly because button_texts would show a missing one the same way.
    EXPECT_EQ(button_texts(*s.page, ".mask-panel .segmented button"), (std::vector<std::string>{"Solid box.on", "Blur"}));
    EXPECT_EQ(s->find_text(".mask-panel .segmented button", "Blur").attr("class"), "");
    std::vector<std::string> rows;
    for (auto& r : s->all(".mask-panel label.field .row")) rows.push_back(r.text());
    EXPECT_EQ(rows, (std::vector<std::string>{"Start5.00 s", "End9.00 s"}));
    EXPECT_EQ(s.slider("End").attr("max"), "20");
    EXPECT_EQ(s.slider("End").attr("step"), "0.05");
    EXPECT_EQ(button_texts(*s.page, ".mask-panel .buttons button"),
              (std::vector<std::string>{"Go to start", "Delete.danger", "Done"}));
    EXPECT_EQ(s->find_text(".mask-panel button", "Delete").attr("title"), "\u232B");
    // The wording is checked in full because it tells people what a hidden area does not cover.
    auto hints = s->all(".mask-panel p.hint");
    ASSERT_EQ(hints.size(), 2u);
    EXPECT_EQ(hints[0].text(),
              "Drag it on the video to move it, or by a corner to resize it. It stays over the same part of the screen, "
              "so play it through to check that what it hides doesn't move out from under it.");
    EXPECT_EQ(hints[1].text(),
              "A solid box leaves nothing to recover; a blur can give away short text or numbers. Only the exported "
              "video is covered, not your recording in the take's folder, what you say, or the captions.");

    // The hidden area wins over a zoom chosen after it from the stage.
    s->click(".timeline .zoom");
    EXPECT_EQ(s.heading(), "Zoom 1");
    // The stage sends a zero-based index, so 0 means "Hidden area 1". That area starts at 1 s,
    // which is where the seek below must go.
    s.player(R"({"kind":"pick","index":0})");
    EXPECT_EQ(s.heading(), "Hidden area 1");
    s.click(".mask-panel button", "Go to start");
    EXPECT_EQ(s->scripts().back().text, "window.tw.seek(1)");
}

// Choosing a cover is a finished edit in itself, so it is saved on the click, and the timeline
// label and the shape on the stage must follow it.
TEST(MaskPanel, CoverIsOneStepWhenItChanges) {
    Project p = take_of(20);
    p.masks = {area(5, 9)};
    Screen s(p);
    s.open();
    s->click(".timeline .mask-span");
    s.click(".mask-panel .segmented button", "Blur");
    EXPECT_EQ(s.saved().masks[0].cover, Cover::Blur);
    EXPECT_EQ(s->text(".timeline .mask-span"), "Blur");
    EXPECT_EQ(s->find("#tw-masks .mask").attr("class"), "mask blur selected");
    EXPECT_EQ(button_texts(*s.page, ".mask-panel .segmented button"), (std::vector<std::string>{"Solid box", "Blur.on"}));
    const auto blurred = s.state();
    // Clicking the cover already in use must not write the file again or add an undo step.
    s.click(".mask-panel .segmented button", "Blur");
    EXPECT_EQ(s.state(), blurred);
    s.undo();
    EXPECT_EQ(s.saved().masks[0].cover, Cover::Solid);
    s.undo();  // the second click made no step
    EXPECT_EQ(s.saved().masks[0].cover, Cover::Solid);
    // The area is still there with its own start, so the extra undo on an empty history did
    // nothing.
    EXPECT_EQ(s.saved().masks[0].start, 5);
}

// Areas are clamped by other rules than zooms: the shortest is 0.1 s instead of 0.3 s, and other
// areas are no obstacle.
TEST(MaskPanel, TimesStayInsideTheRecording) {
    Project p = take_of(20);
    p.masks = {area(5, 9), area(12, 15, Cover::Blur)};
    Screen s(p);
    s.open();
    s->click(s->all(".timeline .mask-span")[0]);
    s->input(s.slider("End"), "5.05");
    // 5.05 is too close to the start at 5, so the end is held at 5 + 0.1 = 5.1.
    EXPECT_EQ(s.shown("End"), "5.10 s");
    s->change(s.slider("End"), "5.05");
    EXPECT_DOUBLE_EQ(s.saved().masks[0].end, 5.1);

    // The end stands at 5.1, so a start beyond it pushes the end along. The recording stops at 20,
    // which leaves the end at 20 and the start at 20 − 0.1 = 19.9.
    s->input(s.slider("Start"), "20");
    EXPECT_EQ(s.shown("Start"), "19.90 s");
    EXPECT_EQ(s.shown("End"), "20.00 s");
    s->change(s.slider("Start"), "20");
    EXPECT_DOUBLE_EQ(s.saved().masks[0].start, 19.9);
    EXPECT_EQ(s.saved().masks[0].end, 20);

    // Into the other area's span: areas may overlap.
    s->input(s.slider("Start"), "13");
    s->change(s.slider("Start"), "13");
    EXPECT_EQ(s.saved().masks[0].start, 13);
    // Moving the start back doesn't bring the end back with it: the area now runs from 13 to 20,
    // across the second one at 12–15.
    EXPECT_EQ(s.saved().masks[0].end, 20);
    EXPECT_EQ(s.saved().masks[1].start, 12);
    s.undo();
    EXPECT_DOUBLE_EQ(s.saved().masks[0].start, 19.9);
}

TEST(MaskPanel, DeleteThenUndoRestoresWithoutSelecting) {
    Project p = take_of(20);
    // Different covers make it plain which of the two is left after the deletion.
    p.masks = {area(5, 9), area(12, 15, Cover::Blur)};
    Screen s(p);
    s.open();
    s->click(s->all(".timeline .mask-span")[0]);
    s.click(".mask-panel button", "Delete");
    EXPECT_EQ(s.heading(), "Style");
    ASSERT_EQ(s.saved().masks.size(), 1u);
    EXPECT_EQ(s.saved().masks[0].cover, Cover::Blur);
    s.undo();
    // The whole list is compared, so the area has to come back in its old place with its rectangle
    // and cover intact.
    EXPECT_EQ(s.saved().masks, p.masks);
    EXPECT_EQ(s.heading(), "Style");
    EXPECT_EQ(s->count("#tw-masks .mask.selected"), 0u);

    s->click(s->all(".timeline .mask-span")[1]);
    const auto before = s.state();
    s.click(".mask-panel button", "Done");
    EXPECT_EQ(s.heading(), "Style");
    EXPECT_EQ(s.state(), before);
}

TEST(ClipPanel, TheWholeRecordingWithoutSplits) {
    Screen s(take_of(20));
    s.open();
    // Without splits the whole recording is one clip, which can still be selected, though here it
    // has no neighbours.
    s->click(".timeline .clip");
    EXPECT_EQ(s.heading(), "Clip 1");
    auto hints = s->all(".clip-panel p.hint");
    ASSERT_EQ(hints.size(), 2u);
    EXPECT_EQ(hints[0].text(), "0:00 \u2013 0:20 \u00B7 20.0 s");
    EXPECT_EQ(hints[1].text(),
              "S splits at the playhead. [ leaves out everything before it, ] everything after. Undo puts things back.");
    EXPECT_EQ(button_texts(*s.page, ".clip-panel .buttons button"),
              (std::vector<std::string>{"Remove.danger", "Go to start", "Done"}));
    EXPECT_EQ(s->find_text(".clip-panel button", "Remove").attr("title"), "\u232B");
    s.click(".clip-panel button", "Go to start");
    EXPECT_EQ(s->scripts().back().text, "window.tw.seek(0)");
}

TEST(ClipPanel, RemoveAndPutBack) {
    Project p = take_of(20);
    // Splits at 5 and 10 make three clips: 0–5, 5–10 and 10–20.
    p.splits = {5, 10};
    Screen s(p);
    s.open();
    // Fetched anew each time, because removing or selecting a clip redraws the timeline and
    // changes the classes being checked.
    auto clip = [&](size_t i) { return s->all(".timeline .clip")[i]; };
    s->click(clip(1));
    EXPECT_EQ(s.heading(), "Clip 2");
    s.click(".clip-panel button", "Remove");
    EXPECT_EQ(s->find(".clip-panel p.hint").text(), "0:05 \u2013 0:10 \u00B7 5.0 s \u00B7 left out of the video");
    EXPECT_EQ(s->find_text(".clip-panel button", "Put back").attr("class"), "primary");
    EXPECT_EQ(clip(1).attr("class"), "clip removed selected");
    // What is left out is stored as a time range and not as a clip number.
    EXPECT_EQ(s.saved().removed, (Ranges{{5, 10}}));
    s.click(".clip-panel button", "Put back");
    EXPECT_EQ(s.heading(), "Clip 2");
    EXPECT_EQ(s->find(".clip-panel p.hint").text(), "0:05 \u2013 0:10 \u00B7 5.0 s");
    EXPECT_EQ(clip(1).attr("class"), "clip selected");
    EXPECT_TRUE(s.saved().removed.empty());
    // Remove and Put back are a step each, so the first undo leaves the clip out again and the
    // second returns to the full video.
    s.undo();
    EXPECT_EQ(s.saved().removed, (Ranges{{5, 10}}));
    s.undo();
    EXPECT_TRUE(s.saved().removed.empty());

    // Neighbours merge into one range; putting one back leaves the other out.
    s->click(clip(0));
    s.click(".clip-panel button", "Remove");
    s->click(clip(1));
    s.click(".clip-panel button", "Remove");
    EXPECT_EQ(s.saved().removed, (Ranges{{0, 10}}));
    // The stored range is now 0–10 and matches no single clip. Clip 1 must still count as removed
    // because it lies inside that range, and putting it back cuts 0–5 out and leaves 5–10.
    s->click(clip(0));
    EXPECT_EQ(s->find_text(".clip-panel button", "Put back").attr("class"), "primary");
    s.click(".clip-panel button", "Put back");
    EXPECT_EQ(s.saved().removed, (Ranges{{5, 10}}));
    EXPECT_EQ(clip(1).attr("class"), "clip removed");

    const auto before = s.state();
    s.click(".clip-panel button", "Done");
    EXPECT_EQ(s.heading(), "Style");
    EXPECT_EQ(s.state(), before);
}

TEST(ClipPanel, ClocksAndLength) {
    // Clocks drop the fraction, so 59.9 shows as 0:59, while the length comes from the exact
    // times: 125.5 − 59.9 = 65.6. Minutes run on past the hour, so 7200 s is 120:00.
    struct Case { double start, end; bool removed; const char* text; } cases[] = {
        {59.9, 125.5, false, "0:59 \u2013 2:05 \u00B7 65.6 s"},
        {61.9, 7200, true, "1:01 \u2013 120:00 \u00B7 7138.1 s \u00B7 left out of the video"},
        {0, 0.04, false, "0:00 \u2013 0:00 \u00B7 0.0 s"},
    };
    for (const auto& c : cases) EXPECT_EQ(panels::clip_text(c.start, c.end, c.removed), c.text);

    Project p = take_of(200);
    p.splits = {59.9, 125.5};
    Screen s(p);
    s.open();
    s->click(s->all(".timeline .clip")[1]);
    EXPECT_EQ(s.heading(), "Clip 2");
    EXPECT_EQ(s->find(".clip-panel p.hint").text(), "0:59 \u2013 2:05 \u00B7 65.6 s");
    s.click(".clip-panel button", "Go to start");
    // The seek uses the exact start of 59.9, not the shortened clock shown in the panel.
    EXPECT_EQ(s->scripts().back().text, "window.tw.seek(59.9)");
}

TEST(ClipPanel, ASplitInsideTheClipEndsIt) {
    Project p = take_of(20);
    // The clip selected below is the one from 5 to 10, and the playhead is then put inside it at
    // 7.
    p.splits = {5, 10};
    Screen s(p);
    s.open();
    s->click(s->all(".timeline .clip")[1]);
    s.player(R"({"kind":"tick","t":7,"playing":false})");
    s.click(".transport button", "Split");
    // The new split goes in by time, between 5 and 10, and not at the end of the list.
    EXPECT_EQ(s.saved().splits, (std::vector<double>{5, 7, 10}));
    // The selection still means 5–10, but the clips are now 5–7 and 7–10, so it matches none of
    // them and the panel falls back to Style.
    EXPECT_EQ(s.heading(), "Style");
    s.undo();
    EXPECT_EQ(s.heading(), "Clip 2");  // the range names a clip again
}

// An outside rewrite taken in between the panel's render and the person's event: the panel's
// index names nothing any more, and the edit leaves the document alone.
TEST(ZoomPanel, AnEventAfterAnOutsideRewriteChangesNothing) {
    for (const char* gesture : {"Start", "Delete"}) {
        SCOPED_TRACE(gesture);
        editor_test::Take take(three_zooms());
        Doc doc = take.open();
        ui::Signal<std::optional<size_t>> selection(2);
        // Only the panel is on this page, without the editor around it, so the test itself decides
        // when the reload happens.
        ui::Page page(ui::component(panels::ZoomPanel, panels::ZoomPanelProps{doc, selection, 2}));
        page.settle();
        // The slider and the button are fetched before the rewrite, so the events below reach the
        // panel as it was last drawn.
        ui::PageElement start;
        for (auto& f : page.all("label.field"))
            if (f.find(".row span").text() == "Start") start = f.find("input");
        ASSERT_TRUE(start);
        const auto remove = page.find_text("button", "Delete");

        Project outside = three_zooms();
        // Dropping the last zoom leaves two, so the panel's index 2 now points past the end.
        outside.zooms.pop_back();
        ASSERT_TRUE(outside.save(take.file));
        set_time(take.file, first_time + 10);
        doc.reload_if_changed();  // the reload loop, before the page draws again
        const auto after_reload = file_state(take.file);
        // Counted after the reload, so only what the gesture itself adds would show as a
        // difference.
        const size_t steps = doc.history.peek().undo_stack.size();

        if (std::string(gesture) == "Start") {
            page.input(start, "11");
            doc.settle();  // the release
        } else {
            page.click(remove);
            // Delete still clears the selection, though there is no zoom left for it to remove.
            EXPECT_FALSE(selection.peek());
        }
        EXPECT_EQ(doc.project.peek(), outside);
        EXPECT_EQ(file_state(take.file), after_reload);
        EXPECT_EQ(doc.history.peek().undo_stack.size(), steps);
        // Once redrawn, the panel shows no sliders at all for an index without a zoom.
        EXPECT_EQ(page.count("label.field"), 0u);
    }
}
