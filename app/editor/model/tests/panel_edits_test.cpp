/*
 * Tests the edits that the style, item and music panels make to a project, and the parsing of
 * slider text. Three tables of cases go through run(), which opens a take, applies one edit,
 * settles the document and reports whether project.json changed and how many undo steps there are.
 * Slider edits stay pending until they are settled, while switches such as set_ducking are on disk
 * when the call returns. Other tests open a take themselves where they need the state between two
 * edits, an error or a selection.
 */
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "app/editor/model/item_edits.h"
#include "app/editor/model/music_edits.h"
#include "app/editor/model/style_edits.h"
#include "app/editor/panels/slider_handlers.h"
#include "app/editor/tests/take_fixture.h"

using namespace editor_test;
using namespace quillora::editor;
namespace pr = quillora_core::project;
using quillora_core::mask::Cover;
using quillora_core::music::Music;

namespace {

using Edit = std::function<void(const Doc&)>;

// The two are separate facts: a clip removed and put back leaves the content as it was, yet it
// counts as written because the file's time moved, and it leaves two steps.
struct Outcome {
    bool written;  // project.json's bytes or time changed
    size_t steps;
};

Outcome run(const Project& start, const Edit& edit, Project* after = nullptr) {
    Take take(start);
    Doc doc = take.open();
    // Read after opening, so that only what the edit and the settling do counts as a change.
    const auto before = file_state(take.file);
    edit(doc);
    doc.settle();  // a slider's release; nothing for whole edits
    if (after) *after = doc.project.peek();
    return {file_state(take.file) != before, doc.history.peek().undo_stack.size()};
}

// The numbers sit on the edges that the cases push against: the music pieces touch at 10 s, the
// second hidden area ends with the recording at 60, and the split at 30 makes the clips 0–30 and
// 30–60.
Project with_items() {
    Project p = sample_project(60);
    p.masks = {{1, 4, 0.1f, 0.1f, 0.2f, 0.2f, Cover::Blur}, {58, 60, 0.5f, 0.5f, 0.1f, 0.1f, Cover::Solid}};
    p.music = {{"music-1.mp3", "One", 0, 10, 0, 0.5f, 1}, {"music-2.mp3", "Two", 10, 20, 750, 0.5f, 1}};
    p.splits = {30};
    // The capitals matter: the first swatch is the same colour in small letters, and choosing it
    // must still count as a change.
    p.style.background = pr::Color{"#F4F4F5"};
    return p;
}

}  // namespace

// Choosing what is already chosen costs neither a save nor an undo step, and a slider pulled
// through several values costs one. Corners moved to 0.015 and then 0.03 end as one step at 0.03;
// padding moved to 0.2 and back to its starting 0.06 ends as none.
TEST(StyleEdits, ChoicesWriteOnlyWhatChanges) {
    struct Case {
        const char* what;
        Edit edit;
        bool written;
        // May be empty, and is tested before the call because calling an empty std::function
        // throws.
        std::function<void(const Project&)> check;
    } cases[] = {
        {"the chosen shape", [](auto& d) { style::set_shape(d, pr::Aspect::Source); }, false, {}},
        {"another shape", [](auto& d) { style::set_shape(d, pr::Aspect::Square); }, true,
         [](auto& p) { EXPECT_EQ(p.style.aspect, pr::Aspect::Square); }},
        {"a swatch differing only in case", [](auto& d) { style::set_color(d, style::colors[0]); }, true,
         [](auto& p) { EXPECT_EQ(std::get<pr::Color>(p.style.background).color, "#f4f4f5"); }},
        {"a gradient", [](auto& d) { style::set_gradient(d, style::gradients[2]); }, true,
         [](auto& p) {
             EXPECT_EQ(std::get<pr::Gradient>(p.style.background), (pr::Gradient{"#f59e0b", "#ef4444"}));
         }},
        {"the shadow as it is", [](auto& d) { style::set_shadow(d, d.project.peek().style.shadow); }, false, {}},
        {"the ring off", [](auto& d) { style::set_click_effect(d, false); }, true,
         [](auto& p) { EXPECT_FALSE(p.style.click_effect); }},
        {"idle cursor off", [](auto& d) { style::set_hide_idle_cursor(d, false); }, true,
         [](auto& p) { EXPECT_FALSE(p.style.hide_idle_cursor); }},
        {"corners 1.5 % to 3 %", [](auto& d) { style::corners(d, 0.015); style::corners(d, 0.03); }, true,
         [](auto& p) { EXPECT_EQ(p.style.radius, 0.03f); }},
        {"cursor size", [](auto& d) { style::cursor_size(d, 2.2); }, true,
         [](auto& p) { EXPECT_EQ(p.style.cursor_scale, 2.2f); }},
        {"smoothing in double precision", [](auto& d) { style::cursor_smoothing(d, 0.13); }, true,
         [](auto& p) { EXPECT_EQ(p.style.cursor_smoothing, 0.13); }},
        {"padding there and back", [](auto& d) { style::padding(d, 0.2); style::padding(d, 0.06); }, false, {}},
        {"no picture chosen", [](auto& d) { style::choose_picture(d, "/", {}); }, false, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Project after;
        Outcome o = run(with_items(), c.edit, &after);
        EXPECT_EQ(o.written, c.written);
        EXPECT_EQ(o.steps, c.written ? 1u : 0u);
        if (c.check) c.check(after);
    }
}

// A swatch is on only when its text equals the stored value: #F4F4F5 is the same colour as
// #f4f4f5, yet leaves the swatch off.
TEST(StyleEdits, SwatchesAreOnByExactText) {
    pr::Style s = pr::Style::defaults();
    EXPECT_TRUE(style::gradient_on(s, style::gradients[0]));  // a new take's swatch
    EXPECT_FALSE(style::gradient_on(s, style::gradients[1]));
    s.background = pr::Color{"#F4F4F5"};
    EXPECT_FALSE(style::color_on(s, style::colors[0]));
    s.background = pr::Color{"#f4f4f5"};
    EXPECT_TRUE(style::color_on(s, style::colors[0]));
    EXPECT_TRUE(style::shape_on(s, pr::Aspect::Source));
    EXPECT_EQ(style::swatch_gradient(style::gradients[0]), "linear-gradient(to bottom, #4f46e5, #db2777)");
    EXPECT_EQ(style::shapes[1].text, "16:9");
}

// A chosen picture is copied into the take's folder under a generated name, with its ending in
// small letters, and the project stores that bare name. A failed choice leaves its reason in
// doc.error.
TEST(StyleEdits, APictureIsCopiedInOrTheReasonShown) {
    Take take(with_items());
    Doc doc = take.open();
    const auto picture = take.folder / "Holiday.JPEG";
    test_support::write_text(picture, "\xff\xd8 not a real picture");
    // Only the first path counts: the stored ending .jpeg shows that the .png wasn't taken.
    style::choose_picture(doc, take.folder.path, {picture.string(), "/second/ignored.png"});
    const auto& image = std::get<pr::Image>(doc.project.peek().style.background);
    EXPECT_TRUE(std::regex_match(image.path, std::regex("background-[0-9]+\\.jpeg"))) << image.path;
    EXPECT_TRUE(std::filesystem::exists(take.folder / image.path));
    EXPECT_EQ(doc.history.peek().undo_stack.size(), 1u);

    style::choose_picture(doc, take.folder.path, {(take.folder / "gone.png").string()});
    ASSERT_TRUE(doc.error.peek());
    EXPECT_TRUE(doc.error.peek()->starts_with("Can't use that picture: ")) << *doc.error.peek();
    EXPECT_EQ(std::get<pr::Image>(doc.project.peek().style.background), image);
}

// The time edits take an item's start and end together and fit them to the limits: a zoom keeps at
// least 0.3 s, a hidden area 0.1 s, and a zoom stops where the next begins. An end of 25 for the
// first zoom therefore becomes 20. An index past the list changes nothing, and neither does a
// range that isn't exactly one clip, such as 0–60 across the split at 30.
TEST(ItemEdits, ZoomHiddenAreaAndClipPanels) {
    struct Case {
        const char* what;
        Edit edit;
        bool written;
        std::function<void(const Project&)> check;
    } cases[] = {
        {"zoom start dragged past its end", [](auto& d) { items::zoom_start(d, 0, 4.4, 4.5); items::zoom_start(d, 0, 6, 4.5); }, true,
         [](auto& p) {
             // The first call leaves only 0.1 s (4.4 to 4.5) and the second puts the start at 6,
             // behind the end. The small allowance is for rounding in the subtraction.
             EXPECT_GE(p.zooms[0].end - p.zooms[0].start, 0.3 - 1e-9);  // kept 0.3 s long
             EXPECT_LE(p.zooms[0].end, 20);
         }},
        {"zoom end into the next zoom", [](auto& d) { items::zoom_end(d, 0, 2, 25); }, true,
         [](auto& p) { EXPECT_EQ(p.zooms[0].end, 20); }},
        {"zoom scale 4 and 1.1", [](auto& d) { items::zoom_scale(d, 1, 4.0); items::zoom_scale(d, 0, 1.1); }, true,
         [](auto& p) {
             EXPECT_EQ(p.zooms[1].scale, 4.0f);
             EXPECT_EQ(p.zooms[0].scale, 1.1f);
         }},
        {"zoom focus", [](auto& d) { items::zoom_x(d, 0, 0.25); items::zoom_y(d, 0, 0.75); }, true,
         [](auto& p) {
             EXPECT_EQ(p.zooms[0].x, 0.25f);
             EXPECT_EQ(p.zooms[0].y, 0.75f);
         }},
        {"zoom index past the list", [](auto& d) { items::zoom_scale(d, 2, 3); items::zoom_start(d, 5, 1, 2); }, false, {}},
        {"the chosen cover", [](auto& d) { items::mask_cover(d, 0, Cover::Blur); }, false, {}},
        {"another cover", [](auto& d) { items::mask_cover(d, 0, Cover::Solid); }, true,
         [](auto& p) { EXPECT_EQ(p.masks[0].cover, Cover::Solid); }},
        {"a hidden area's start near the end", [](auto& d) { items::mask_start(d, 1, 59.99, 60); }, true,
         [](auto& p) { EXPECT_NEAR(p.masks[1].start, 59.9, 1e-9); }},
        {"a hidden area's end", [](auto& d) { items::mask_end(d, 0, 1, 6); }, true,
         [](auto& p) { EXPECT_EQ(p.masks[0].end, 6); }},
        {"a cover past the list", [](auto& d) { items::mask_cover(d, 9, Cover::Solid); }, false, {}},
        {"remove a clip", [](auto& d) { items::toggle_clip(d, {0, 30}); }, true,
         [](auto& p) { EXPECT_EQ(p.removed, (std::vector<std::pair<double, double>>{{0, 30}})); }},
        {"remove and put back", [](auto& d) { items::toggle_clip(d, {30, 60}); items::toggle_clip(d, {30, 60}); }, true,
         [](auto& p) { EXPECT_TRUE(p.removed.empty()); }},
        {"a clip range that is no clip", [](auto& d) { items::toggle_clip(d, {0, 60}); }, false, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Project after;
        Outcome o = run(with_items(), c.edit, &after);
        // Steps aren't compared here: removing a clip and putting it back makes two, so one step
        // for a written case doesn't hold.
        EXPECT_EQ(o.written, c.written);
        if (c.check) c.check(after);
    }
}

// Two toggles cancel out in the project but not in the history, unlike a slider brought back to
// where it began, so undo can return to the moment when the clip was out.
TEST(ItemEdits, RemoveAndPutBackAreTwoSteps) {
    Take take(with_items());
    Doc doc = take.open();
    items::toggle_clip(doc, {0, 30});
    items::toggle_clip(doc, {0, 30});
    EXPECT_EQ(doc.history.peek().undo_stack.size(), 2u);
    EXPECT_TRUE(doc.project.peek().removed.empty());
}

// The selection is a bare index. It is cleared even when the deletion finds no item, since after a
// removal the same number would mean another item or none.
TEST(ItemEdits, DeleteClearsTheSelectionThenRemovesTheItem) {
    Take take(with_items());
    Doc doc = take.open();
    ui::Signal<std::optional<size_t>> selected(0);
    items::delete_zoom(doc, selected, 0);
    EXPECT_FALSE(selected.peek());
    ASSERT_EQ(doc.project.peek().zooms.size(), 1u);
    // The survivor has moved down from index 1 to 0; its start of 20 tells it from the deleted
    // one.
    EXPECT_EQ(doc.project.peek().zooms[0].start, 20);
    selected.set(1);
    items::delete_mask(doc, selected, 5);  // past the list: only the selection goes
    EXPECT_FALSE(selected.peek());
    EXPECT_EQ(doc.project.peek().masks.size(), 2u);
    items::delete_mask(doc, selected, 1);
    EXPECT_EQ(doc.project.peek().masks.size(), 1u);
    EXPECT_EQ(doc.history.peek().undo_stack.size(), 2u);
    selected.set(0);
    items::done(selected);
    EXPECT_FALSE(selected.peek());
}

// The number becomes script text, with no more digits than it needs and no exponent: 3 isn't
// written as 3.0, and 1e-7 is written out as 0.0000001.
TEST(ItemEdits, GoToStartSeeksInTheShortestForm) {
    EXPECT_EQ(items::seek_script(12.5), "window.tw.seek(12.5)");
    EXPECT_EQ(items::seek_script(3), "window.tw.seek(3)");
    EXPECT_EQ(items::seek_script(0.1), "window.tw.seek(0.1)");
    EXPECT_EQ(items::seek_script(1e-7), "window.tw.seek(0.0000001)");
}

// A piece can't run into its neighbour: an end of 8 and then 15 for the first piece is held at 10,
// where the second starts. That is also where the end began, so nothing is written. Switching
// ducking on sets 0.3 and noise reduction 0.5; switching ducking off empties the optional instead
// of storing zero.
TEST(MusicEdits, PieceDuckingAndNoise) {
    struct Case {
        const char* what;
        Edit edit;
        bool written;
        std::function<void(const Project&)> check;
    } cases[] = {
        {"stops at, into the next piece", [](auto& d) { music::stops_at(d, 0, 0, 8); music::stops_at(d, 0, 0, 15); }, false,
         [](auto& p) { EXPECT_EQ(p.music[0].end, 10); }},
        {"stops at", [](auto& d) { music::stops_at(d, 0, 0, 8); }, true, [](auto& p) { EXPECT_EQ(p.music[0].end, 8); }},
        {"starts at", [](auto& d) { music::starts_at(d, 1, 12, 20); }, true,
         [](auto& p) { EXPECT_EQ(p.music[1].start, 12); }},
        {"from, volume, fade", [](auto& d) { music::from(d, 0, 30.5); music::volume(d, 0, 0.25); music::fade(d, 0, 2.5); }, true,
         [](auto& p) {
             EXPECT_EQ(p.music[0].from, 30.5);
             EXPECT_EQ(p.music[0].volume, 0.25f);
             EXPECT_EQ(p.music[0].fade, 2.5);
         }},
        {"ducking on", [](auto& d) { music::set_ducking(d, true); }, true, [](auto& p) { EXPECT_EQ(p.duck, 0.3f); }},
        {"ducking dragged to 0.5", [](auto& d) { music::set_ducking(d, true); music::duck_level(d, 0.5); }, true,
         [](auto& p) { EXPECT_EQ(p.duck, 0.5f); }},
        {"ducking off", [](auto& d) { music::set_ducking(d, true); music::set_ducking(d, false); }, true,
         [](auto& p) { EXPECT_FALSE(p.duck); }},
        {"noise reduction on", [](auto& d) { music::set_denoise(d, true); }, true,
         [](auto& p) { EXPECT_EQ(p.denoise, 0.5f); }},
        {"noise strength", [](auto& d) { music::set_denoise(d, true); music::denoise_level(d, 0.85); }, true,
         [](auto& p) { EXPECT_EQ(p.denoise, 0.85f); }},
        {"an index past a shortened list", [](auto& d) { music::volume(d, 2, 0.1); music::from(d, 7, 1); }, false, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        Project after;
        Outcome o = run(with_items(), c.edit, &after);
        EXPECT_EQ(o.written, c.written);
        if (c.check) c.check(after);
    }
}

// Off is stored as a missing key. The file can be read without settling first, because the switch
// saves before it returns.
TEST(MusicEdits, DuckingOffLeavesNoKeyOnDisk) {
    Take take(with_items());
    Doc doc = take.open();
    music::set_ducking(doc, true);
    EXPECT_NE(test_support::read_text(take.file).find("\"duck\""), std::string::npos);
    music::set_ducking(doc, false);
    EXPECT_EQ(test_support::read_text(take.file).find("\"duck\""), std::string::npos);
}

// The upper end must not fall below the stored value: a piece that begins 750 s into its song
// needs 750, while one that begins at 0 gets 600.
TEST(MusicEdits, FromReachesTheLargerOfItselfAnd600) {
    EXPECT_EQ(music::from_max(with_items().music[1]), 750);
    EXPECT_EQ(music::from_max(with_items().music[0]), 600);
}

// The new song takes over the piece's times, volume and fade but begins at 0, because the old 750
// s was a position in a different song.
TEST(MusicEdits, ChangeSongKeepsTheMomentsAndStartsTheSongOver) {
    Take take(with_items());
    Doc doc = take.open();
    // A copy, not a reference, since the edit below changes the piece it is compared with.
    const Music old = doc.project.peek().music[1];
    const auto song = take.folder / "Night Drive.m4a";
    test_support::write_text(song, "m4a");
    music::change_song(doc, take.folder.path, 1, {song.string()});
    const Music& now = doc.project.peek().music[1];
    EXPECT_TRUE(std::regex_match(now.file, std::regex("music-[0-9]+\\.m4a"))) << now.file;
    EXPECT_EQ(now.name, "Night Drive");
    EXPECT_EQ(now.from, 0);
    EXPECT_EQ(now.start, old.start);
    EXPECT_EQ(now.end, old.end);
    EXPECT_EQ(now.volume, old.volume);
    EXPECT_EQ(now.fade, old.fade);
    EXPECT_EQ(doc.history.peek().undo_stack.size(), 1u);

    music::change_song(doc, take.folder.path, 1, {(take.folder / "gone.mp3").string()});
    ASSERT_TRUE(doc.error.peek());
    EXPECT_TRUE(doc.error.peek()->starts_with("Can't use that song: "));
    EXPECT_EQ(doc.project.peek().music[1], now);
}

// Trying again only turns a failure back into "not measured" and starts no measurement itself. A
// recording without sound is a result, not a failure, so that state stays.
TEST(MusicEdits, DeleteAndTryAgain) {
    Take take(with_items());
    Doc doc = take.open();
    ui::Signal<std::optional<size_t>> selected(1);
    music::delete_piece(doc, selected, 1);
    EXPECT_FALSE(selected.peek());
    EXPECT_EQ(doc.project.peek().music.size(), 1u);
    ui::Signal<Measure> measure(measure_state::Failed{"Reading the sound failed: broken"});
    music::try_again(measure);
    EXPECT_TRUE(std::holds_alternative<measure_state::NotMeasured>(measure.peek()));
    measure.set(measure_state::NoSound{});
    music::try_again(measure);  // nothing failed: nothing to try again
    EXPECT_TRUE(std::holds_alternative<measure_state::NoSound>(measure.peek()));
}

// The whole text must be a number that fits a double: 0.5px has a tail, a leading space is
// refused, and 1e400 is too large. nan and inf are refused too, although C++'s own parsers accept
// them. An empty value means the callback never ran.
TEST(Slider, OnlyAWholeFiniteNumberReachesTheEdit) {
    struct Case { const char* text; std::optional<double> value; } cases[] = {
        {"0.06", 0.06}, {"-45", -45}, {"1e-2", 0.01}, {"", {}}, {"abc", {}}, {"0.5px", {}},
        {" 0.5", {}}, {"nan", {}}, {"inf", {}}, {"1e400", {}},
    };
    for (auto c : cases) {
        std::optional<double> got;
        panels::slider_input(c.text, ui::Callback<void(double)>([&](double v) { got = v; }));
        EXPECT_EQ(got, c.value) << c.text;
    }
    Take take;
    Doc doc = take.open();
    style::padding(doc, 0.1);
    // The release ends the drag and turns the pending padding into one undo step.
    panels::slider_change(doc);
    EXPECT_EQ(doc.history.peek().undo_stack.size(), 1u);
}
