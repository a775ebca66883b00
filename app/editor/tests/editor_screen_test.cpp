// The editor screen through the in-memory page: loading, the layout and its numbers, the
// selections and the side column, speed, the video's media modes, the reload loop, the song
// picker and the style panel.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>

#include "app/editor/editor.h"
#include "app/editor/preview/sound_output.h"
#include "app/editor/preview/stage_recording.h"
#include "app/editor/preview/stage_masks.h"
#include "app/editor/preview/timeline_rows.h"
#include "app/editor/model/selection.h"
#include "app/editor/panels/css_background.h"
#include "app/editor/tests/take_fixture.h"
#include "app/shell/preview_cache.h"
#include "app/shell/settings.h"
#include "app/shell/take_hold.h"
#include "app/shell/take_recovery.h"
#include "base/files.h"
#include "base/process.h"
#include "base/testing/fragmented_movie.h"
#include "base/testing/temp_folder.h"
#include "desktop_kit/services/media.h"
#include "transcribe/testing/fake_gateway.h"
#include "ui/page.h"

using namespace std::chrono_literals;
using namespace quillora::editor;
using editor_test::file_state;
using editor_test::set_time;
using quillora::settings::Settings;
using quillora_core::events::EventLog;
using test_support::ScopedEnv;
using test_support::TempFolder;
namespace fs = std::filesystem;
namespace pr = quillora_core::project;
using quillora_core::mask::Cover;
using quillora_core::mask::Mask;

namespace {

constexpr long first_time = 1'700'000'000;

// A take as a new recording makes it: 1280 × 720, 10 s, clicks at 1 s and 8.5 s.
Project created(double duration = 10) {
    EventLog log;
    log.cursor = {{0, 0.5f, 0.5f}, {1, 0.3f, 0.3f}, {8.5, 0.7f, 0.6f}, {duration, 0.7f, 0.6f}};
    log.clicks = {{1, 0.3f, 0.3f}, {8.5, 0.7f, 0.6f}};
    return Project::create(1280, 720, log, duration);
}

Project bare(double duration) {
    Project p = created(duration);
    p.zooms.clear();
    return p;
}

// A take folder, the configuration and library folders, and the root view's settings around
// the editor.
struct Screen {
    TempFolder config;
    ScopedEnv xdg{"XDG_CONFIG_HOME", config.path.string()};
    ScopedEnv library{"ORVANDEL_LIBRARY", (config / "library").string()};
    ScopedEnv gateway{"QUILLORA_GATEWAY_URL", "http://127.0.0.1:9"};
    TempFolder take;
    ui::Signal<Settings> settings{Settings{}};
    std::unique_ptr<ui::Page> page;

    explicit Screen(const Project& project = created()) {
        write(project);
        (void)base::files::write_atomic(take / "screen.mov", "not really a movie");
    }
    fs::path file() const { return take / "project.json"; }
    void write(const Project& project, long time = first_time) {
        ASSERT_TRUE(project.save(file()));
        set_time(file(), time);
    }
    Project saved() const { return Project::load(file()).value_or(Project{}); }
    ui::Page& open() {
        page = std::make_unique<ui::Page>(ui::provide(settings, ui::component(Editor, EditorProps{take.path})));
        page->settle();
        return *page;
    }
    ui::Page& operator*() { return *page; }
    ui::Page* operator->() { return page.get(); }
    // Sends a message as the player does.
    void player(const std::string& json) {
        auto channel = page->script("window.tw.send = function");
        ASSERT_TRUE(channel);
        page->send(channel->id, json);
        page->settle();
    }
    std::string heading() { return page->text(".inspector h2"); }
};

// What the page reads from a file: address, when it is a regular file; an error text otherwise
// (a pipe is not opened: the test would wait on it for ever).
std::string behind(const std::string& url) {
    if (!url.starts_with("file:///proc/")) return "not held open: " + url;
    const fs::path file = url.substr(std::string("file://").size());
    if (!fs::is_regular_file(file)) return "not a regular file: " + url;
    return base::files::read(file).value_or("unreadable: " + url);
}

// The file a held address leads to, or the address itself where it leads to none.
fs::path opened(const std::optional<std::string>& url) {
    if (!url || !url->starts_with("file:///proc/")) return url.value_or("");
    std::error_code ec;
    auto target = fs::read_symlink(url->substr(std::string("file://").size()), ec);
    return ec ? fs::path(*url) : target;
}

// The range input of the slider labelled `name`.
ui::PageElement slider(ui::Page& page, const std::string& name) {
    for (auto& field : page.all("label.field"))
        if (field.find(".row span").text() == name) return field.find("input");
    ADD_FAILURE() << "no slider " << name;
    return page.find("no-such-slider");
}

std::string style_of(ui::Page& page, const std::string& selector) {
    return page.find(selector).attr("style").value_or("");
}

// The root view's part: an editor made anew for every take chosen.
ui::Node Chooser(const ui::Signal<fs::path>& folder) {
    const fs::path chosen = folder.read();
    return ui::component(Editor, EditorProps{chosen}, chosen.string());
}

}  // namespace

TEST(EditorScreen, ATakeThatCantBeReadShowsOnlyWhy) {
    Screen s;
    ASSERT_TRUE(base::files::write_atomic(s.file(), "{\"duration\": "));
    const auto why = Project::load(s.file());
    ASSERT_FALSE(why);
    s.open();
    EXPECT_EQ(s->text("p.error.pad"), "Can't open this take's project: " + why.error().text);
    EXPECT_FALSE(s->exists(".editor"));
    EXPECT_EQ(s->html(), "<body><p class=\"error pad\">" + s->text("p.error.pad") + "</p></body>");
}

// A take whose recording is still being written (no project yet, its lock held) waits, and
// opens once it is saved; nothing is made of its files meanwhile.
TEST(EditorScreen, ATakeBeingRecordedOpensOnceItIsSaved) {
    struct RecoversHere {
        RecoversHere() { quillora::takes::RECOVERS.store(true); }
        ~RecoversHere() { quillora::takes::RECOVERS.store(false); }
    } recovers;
    Screen s;
    fs::remove(s.file());
    auto held = quillora::takes::hold_take(s.take.path);
    ASSERT_TRUE(held) << held.error().text;
    s.open();
    EXPECT_EQ(s->text("p.empty.pad"), "This take is being recorded. It opens once it is saved.");
    s->advance(2s);
    s->settle();
    EXPECT_FALSE(fs::exists(s.file()));
    EXPECT_FALSE(s->exists(".editor"));

    s.write(created());
    quillora::takes::release_take(s.take.path, std::move(*held));
    s->advance(1s);
    s->settle();
    EXPECT_TRUE(s->exists(".editor #tw-stage"));
}

TEST(EditorScreen, OpensWithoutPointerLogOrWithABrokenLoudness) {
    Screen s;
    ASSERT_TRUE(base::files::write_atomic(s.take / "loudness.json", "[1, 2"));
    s.open();
    EXPECT_TRUE(s->exists(".editor #tw-stage"));
    EXPECT_FALSE(s->exists("p.error"));
    EXPECT_EQ(s.heading(), "Style");
}

TEST(EditorScreen, Layout) {
    Screen s;
    s.open();
    // The stage and its layers, as the player finds them.
    for (const char* sel : {".editor > .canvas > .stage-wrap > #tw-stage.stage", "#tw-stage > .background",
                            "#tw-stage > #tw-content.content > video#tw-video", "#tw-content > #tw-masks.masks",
                            "#tw-stage > #tw-ripple.ripple", "#tw-stage > svg#tw-cursor.cursor",
                            ".canvas > .transport", ".canvas > #tw-timeline.timeline", "#tw-timeline > #tw-playhead.playhead",
                            ".editor > aside.inspector"})
        EXPECT_TRUE(s->exists(sel)) << sel;
    auto video = s->find("#tw-video");
    EXPECT_EQ(video.attr("preload"), "auto");
    EXPECT_TRUE(video.attr("playsinline"));
    EXPECT_EQ(behind(video.attr("src").value_or("")), "not really a movie");
    EXPECT_EQ(s->find("#tw-cursor").attr("viewBox"), "0 0 20 28");
    auto path = s->find("#tw-cursor path");
    EXPECT_EQ(path.attr("fill"), "#000");
    EXPECT_EQ(path.attr("stroke"), "#fff");
    EXPECT_EQ(path.attr("stroke-width"), "1.6");
    EXPECT_EQ(path.attr("stroke-linejoin"), "round");
    EXPECT_FALSE(path.attr("d").value_or("").empty());
    EXPECT_EQ(style_of(*s, "#tw-stage > .background"), "background: linear-gradient(to bottom, #4f46e5, #db2777)");

    // The transport bar.
    EXPECT_EQ(s->text(".transport .play"), "\u25B6");
    EXPECT_EQ(s->text(".transport .time"), "0:00 / 0:10");
    EXPECT_EQ(s->text("#tw-time"), "0:00");
    EXPECT_EQ(s->find("label.speed").attr("title"), "How fast the video plays: the preview and the export");
    std::vector<std::string> options;
    for (auto& o : s->all("label.speed option")) options.push_back(*o.attr("value") + " " + o.text());
    EXPECT_EQ(options, (std::vector<std::string>{"1 1\u00D7", "1.25 1.25\u00D7", "1.5 1.5\u00D7", "2 2\u00D7", "3 3\u00D7"}));
    struct Button { const char *text, *title; } buttons[] = {
        {"Split", "S \u2014 then click a clip to remove it"},
        {"+ Zoom", "Z"},
        {"+ Hide", "H \u2014 cover something confidential from the playhead"},
        {"+ Music", "A song from the playhead. M stops it or starts it again there"},
        {"Undo", "Ctrl+Z"},
        {"Redo", "Ctrl+Shift+Z"},
    };
    for (const auto& b : buttons) EXPECT_EQ(s->find_text(".transport button", b.text).attr("title"), b.title) << b.text;

    // The side column: the style panel, then the transcript panel.
    EXPECT_EQ(s.heading(), "Style");
    EXPECT_GE(s->count(".inspector h2"), 2u);
}

TEST(EditorScreen, TimelineAndStagePlacement) {
    Project p = bare(20);
    p.zooms = {{5, 7.5, 2.0f, 0.5f, 0.5f}};
    p.masks = {{5, 8, 0.1f, 0.25f, 0.5f, 0.125f, quillora_core::mask::Cover::Solid},
               {9, 12, 0.2f, 0.2f, 0.3f, 0.3f, quillora_core::mask::Cover::Blur}};
    p.music = {{"song.mp3", "Night walk", 10, 15, 0, 1, 0}};
    p.splits = {10};
    p.removed = {{10, 20}};
    p.blanks = quillora_core::blanks::BlankParams{};
    p.cuts = {{2, 3, false}, {16, 17, true}};
    Screen s(p);
    s.open();
    EXPECT_EQ(style_of(*s, ".timeline .zoom"), "left:25%;width:12.5%");
    EXPECT_EQ(s->text(".timeline .zoom"), "2.0\u00D7");
    EXPECT_EQ(s->text(".timeline .music"), "\u266A Night walk");
    EXPECT_EQ(s->find(".timeline .music").attr("title"), "Night walk");
    EXPECT_EQ(style_of(*s, ".timeline .music"), "left:50%;width:25%");
    auto spans = s->all(".timeline .mask-span");
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].text(), "Hidden");
    EXPECT_EQ(spans[1].text(), "Blur");
    EXPECT_EQ(spans[0].attr("title"), "Hidden from the video here");
    auto cuts = s->all(".timeline .cut");
    ASSERT_EQ(cuts.size(), 2u);
    EXPECT_EQ(cuts[0].attr("class"), "cut");
    EXPECT_EQ(cuts[0].attr("title"), "Cut \u2014 click to keep it");
    EXPECT_EQ(cuts[1].attr("class"), "cut kept");
    EXPECT_EQ(cuts[1].attr("title"), "Kept \u2014 click to cut it");
    auto clips = s->all(".timeline .clips .clip");
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].attr("class"), "clip");
    EXPECT_EQ(clips[1].attr("class"), "clip removed");
    EXPECT_EQ(clips[1].attr("title"), "Click to select this clip; S splits at the playhead");

    // The stage holds the areas near the playhead: at 8 s, both.
    s.player(R"({"kind":"tick","t":8,"playing":false})");
    auto masks = s->all("#tw-masks .mask");
    ASSERT_EQ(masks.size(), 2u);
    EXPECT_EQ(masks[0].attr("class"), "mask solid");
    EXPECT_EQ(masks[1].attr("class"), "mask blur");
    EXPECT_EQ(masks[0].attr("data-index"), "0");
    EXPECT_EQ(masks[0].attr("data-from"), "4.8");
    EXPECT_EQ(masks[0].attr("data-until"), "8.2");
    EXPECT_EQ(masks[0].attr("style"), "left:10%;top:25%;width:50%;height:12.5%");
    std::vector<std::string> grips;
    for (auto& g : masks[0].all(".grip")) grips.push_back(*g.attr("class") + "=" + *g.attr("data-grip"));
    EXPECT_EQ(grips, (std::vector<std::string>{"grip nw=nw", "grip ne=ne", "grip sw=sw", "grip se=se"}));
    // Without pause settings there is no cut lane.
    EXPECT_TRUE(s->exists(".timeline .cuts"));
}

// An area on every frame of eleven minutes: the page holds the areas near the playhead and a
// lane of at most about a thousand items, and both follow the playhead and the selection.
TEST(EditorScreen, ManyHiddenAreasShowOnlyWhatIsInView) {
    Project p = bare(700);
    const size_t count = 20'000;
    for (size_t i = 0; i < count; ++i) {
        const double t = 1 + static_cast<double>(i) / 30.0;
        p.masks.push_back(Mask::create(0.1f + 0.2f * float(i % 7) / 7.0f, 0.4f, 0.1f, 0.1f,
                                       i % 2 ? Cover::Blur : Cover::Solid, t, t + 0.1, p.duration));
    }
    p.masks.push_back(Mask::create(0.5f, 0.5f, 0.2f, 0.2f, Cover::Blur, 690, 695, p.duration));  // alone at the end
    Screen s(p);
    s.open();
    auto indexes = [&] {
        std::vector<size_t> out;
        for (auto& m : s->all("#tw-masks .mask")) out.push_back(std::stoul(*m.attr("data-index")));
        return out;
    };
    // At 0 s: the areas from 1 s to 10.2 s, those whose span the page shows before 10 s.
    auto shown = indexes();
    ASSERT_FALSE(shown.empty());
    EXPECT_LT(shown.size(), 400u);
    EXPECT_EQ(shown.front(), 0u);
    for (size_t i : shown) EXPECT_LE(p.masks[i].start - 0.2, stage_window(0).until) << i;

    const auto spans = s->all(".timeline .mask-span");
    EXPECT_EQ(spans.size(), 2u);  // the areas in a row are one item, the last one its own
    EXPECT_EQ(spans[0].attr("class"), "mask-span group");
    EXPECT_EQ(spans[1].attr("class"), "mask-span");
    EXPECT_EQ(spans[1].text(), "Blur");

    // The playhead at 300 s: the areas around it, and none from the start.
    s.player(R"({"kind":"tick","t":300,"playing":true})");
    shown = indexes();
    ASSERT_FALSE(shown.empty());
    EXPECT_LT(shown.size(), 400u);
    for (size_t i : shown) {
        EXPECT_GE(p.masks[i].end + 0.2, stage_window(300).from) << i;
        EXPECT_LE(p.masks[i].start - 0.2, stage_window(300).until) << i;
    }
    const size_t at_300 = static_cast<size_t>((300 - 1) * 30);
    EXPECT_NE(std::find(shown.begin(), shown.end(), at_300), shown.end());

    // A click on the lane's item a quarter along it chooses the area at that moment, which then
    // shows on its own in the lane and stays on the stage wherever the playhead goes.
    const double quarter = 1 + (count / 30.0 + 0.1 - 1.0 / 30.0) / 4;
    s->click(".timeline .mask-span.group", {.offset_x = 250, .width = 1000});
    auto chosen = s.page->find(".timeline .mask-span.selected");
    ASSERT_TRUE(chosen);
    const size_t picked = static_cast<size_t>(std::stoul(s.heading().substr(std::string("Hidden area ").size()))) - 1;
    EXPECT_LE(p.masks[picked].start, quarter);
    EXPECT_GE(p.masks[picked].end, quarter);
    EXPECT_EQ(chosen.attr("style"), placement(p.masks[picked].start, p.masks[picked].end, 700));
    s.player(R"({"kind":"tick","t":650,"playing":false})");
    shown = indexes();
    EXPECT_NE(std::find(shown.begin(), shown.end(), picked), shown.end());
    EXPECT_EQ(s->find("#tw-masks .mask.selected").attr("data-index"), std::to_string(picked));
    // Clicked again on its own, it is let go.
    s->click(".timeline .mask-span.selected");
    EXPECT_EQ(s.heading(), "Style");
    EXPECT_EQ(s->count("#tw-masks .mask.selected"), 0u);
}

TEST(EditorScreen, ZeroLengthAndOutputLengths) {
    {
        Project p = bare(0);
        p.zooms = {{0, 0, 1.5f, 0.5f, 0.5f}};
        Screen s(p);
        s.open();
        EXPECT_EQ(style_of(*s, ".timeline .zoom"), "left:0%;width:0%");
        EXPECT_EQ(s->html().find("inf"), std::string::npos);
        EXPECT_EQ(s->html().find("nan"), std::string::npos);
    }
    struct Case { double duration; const char* shown; } cases[] = {{59.9, "0:59"}, {61, "1:01"}, {3600, "60:00"}};
    for (const auto& c : cases) {
        Screen s(bare(c.duration));
        s.open();
        EXPECT_EQ(s->text(".transport .time"), std::string("0:00 / ") + c.shown) << c.duration;
    }
}

TEST(EditorScreen, SelectionsAndTheSideColumn) {
    Project p = bare(20);
    p.zooms = {{2, 4, 1.8f, 0.5f, 0.5f}, {12, 14, 2.0f, 0.5f, 0.5f}};
    p.music = {{"song.mp3", "Song", 5, 9, 0, 1, 0}};
    p.masks = {{15, 18, 0.1f, 0.1f, 0.2f, 0.2f, quillora_core::mask::Cover::Solid}};
    p.splits = {10};
    Screen s(p);
    s.open();
    auto zooms = [&] { return s->all(".timeline .zoom"); };

    s->click(zooms()[1]);
    EXPECT_EQ(s.heading(), "Zoom 2");
    EXPECT_EQ(zooms()[1].attr("class"), "zoom selected");
    s->click(zooms()[1]);
    EXPECT_EQ(s.heading(), "Style");
    EXPECT_EQ(s->count(".selected"), 0u);

    // A song swaps with the zoom.
    s->click(zooms()[0]);
    s->click(".timeline .music");
    EXPECT_EQ(s.heading(), "Music 1");
    EXPECT_EQ(s->find(".timeline .music").attr("class"), "music selected");
    EXPECT_EQ(zooms()[0].attr("class"), "zoom");

    // A clip clicked twice stays selected.
    auto second_clip = [&] { return s->all(".timeline .clip")[1]; };
    s->click(second_clip());
    s->click(second_clip());
    EXPECT_EQ(s.heading(), "Clip 2");
    EXPECT_EQ(second_clip().attr("class"), "clip selected");
    EXPECT_EQ(s->find(".timeline .music").attr("class"), "music");

    // The hidden area in the timeline, and a press in the stage as the player reports it.
    s->click(".timeline .mask-span");
    EXPECT_EQ(s.heading(), "Hidden area 1");
    EXPECT_EQ(s->find("#tw-masks .mask").attr("class"), "mask solid selected");
    s->click(".timeline .mask-span");
    s.player(R"({"kind":"pick","index":0})");
    EXPECT_EQ(s.heading(), "Hidden area 1");
    s.player(R"({"kind":"key","key":"Escape","cmd":false,"shift":false})");
    EXPECT_EQ(s.heading(), "Style");
    // Clicks select; nothing was written.
    EXPECT_EQ(file_state(s.file()).seconds, first_time);
}

// Click the only clip, split it with S at 5 s, press Delete: the clip chosen is gone, so nothing
// is removed; the style panel shows.
TEST(EditorScreen, DeleteAfterASplitRemovesNothing) {
    Screen s(bare(10));
    s.open();
    s->click(".timeline .clip");
    EXPECT_EQ(s.heading(), "Clip 1");
    s.player(R"({"kind":"tick","t":5,"playing":false})");
    s.player(R"({"kind":"key","key":"s","cmd":false,"shift":false})");
    ASSERT_EQ(s.saved().splits, std::vector<double>{5});
    EXPECT_EQ(s.heading(), "Style");
    EXPECT_EQ(s->count(".timeline .clip.selected"), 0u);
    for (const char* key : {"Delete", "Backspace"}) {
        s.player(std::string(R"({"kind":"key","key":")") + key + R"(","cmd":false,"shift":false})");
        EXPECT_TRUE(s.saved().removed.empty()) << key;
        EXPECT_EQ(s->count(".timeline .clip.removed"), 0u) << key;
    }
}

TEST(EditorScreen, SidePanelPrecedence) {
    Project p = bare(20);
    p.zooms = {{2, 4, 1.8f, 0.5f, 0.5f}};
    p.music = {{"song.mp3", "Song", 5, 9, 0, 1, 0}};
    p.masks = {{15, 18, 0.1f, 0.1f, 0.2f, 0.2f, quillora_core::mask::Cover::Solid}};
    const std::pair<double, double> clip{0, 20}, gone{0, 10};
    struct Case { std::optional<size_t> zoom; std::optional<std::pair<double, double>> clip; std::optional<size_t> music, mask; SidePanel panel; } cases[] = {
        {0, clip, 0, 0, SidePanel::Mask},
        {0, clip, 0, std::nullopt, SidePanel::Zoom},
        {0, clip, 0, 1, SidePanel::Zoom},             // an index past the list counts as none
        {std::nullopt, clip, 0, 1, SidePanel::Clip},
        {1, gone, 0, std::nullopt, SidePanel::Music},  // a range that is no clip counts as none
        {1, gone, 1, 3, SidePanel::Style},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, SidePanel::Style},
    };
    for (const auto& c : cases) EXPECT_EQ(side_panel(p, c.zoom, c.clip, c.music, c.mask), c.panel);
}

TEST(EditorScreen, CutsFlipOneStepEach) {
    Project p = bare(20);
    p.blanks = quillora_core::blanks::BlankParams{};
    p.cuts = {{2, 3, false}, {6, 8, false}};
    Screen s(p);
    s.open();
    auto cut = [&] { return s->all(".timeline .cut")[1]; };
    s->click(cut());
    EXPECT_TRUE(s.saved().cuts[1].keep);
    EXPECT_EQ(cut().attr("class"), "cut kept");
    set_time(s.file(), first_time);
    s->click(cut());
    EXPECT_FALSE(s.saved().cuts[1].keep);
    EXPECT_NE(file_state(s.file()).seconds, first_time);  // saved again
    EXPECT_EQ(s.heading(), "Style");
    s->click(s->find_text(".transport button", "Undo"));
    EXPECT_TRUE(s.saved().cuts[1].keep);
    s->click(s->find_text(".transport button", "Undo"));
    EXPECT_FALSE(s.saved().cuts[1].keep);
    s->click(s->find_text(".transport button", "Undo"));  // nothing left
    EXPECT_FALSE(s.saved().cuts[1].keep);
}

TEST(EditorScreen, ZoomButtonUndoAndRefusal) {
    Screen s(bare(20));
    s.open();
    s->click(s->find_text(".transport button", "+ Zoom"));
    ASSERT_EQ(s.saved().zooms.size(), 1u);
    EXPECT_EQ(s.heading(), "Zoom 1");
    // Undo takes the zoom away: the selection stays but names nothing, so the style panel shows.
    s->click(s->find_text(".transport button", "Undo"));
    EXPECT_TRUE(s.saved().zooms.empty());
    EXPECT_EQ(s.heading(), "Style");
    s->click(s->find_text(".transport button", "Redo"));
    EXPECT_EQ(s.heading(), "Zoom 1");

    // The playhead inside that zoom: no room for another.
    s->click(s->find_text(".transport button", "+ Zoom"));
    EXPECT_EQ(s->text(".canvas > p.error"), "There's no room for a zoom here: move the playhead to a gap.");
    EXPECT_EQ(s.saved().zooms.size(), 1u);
}

// A refusal under the timeline tells of the edit just tried: the next edit that goes through
// (a split elsewhere, a removal, an undo) takes it away; a click that changes nothing doesn't.
TEST(EditorScreen, ARefusalGoesWithTheNextEditThatWorks) {
    using Step = std::function<void(Screen&)>;
    const auto split_at = [](double t) {
        return [t](Screen& s) {
            s.player(R"({"kind":"tick","t":)" + std::to_string(t) + R"(,"playing":false})");
            s->click(s->find_text(".transport button", "Split"));
        };
    };
    struct Case {
        const char* what;
        Step next;
    } cases[] = {
        {"a split elsewhere", split_at(5)},
        {"a removal", [](Screen& s) { s.player(R"({"kind":"key","key":"]","cmd":false,"shift":false})"); }},
        {"an undo of an earlier split", [](Screen& s) { s->click(s->find_text(".transport button", "Undo")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s(bare(20));
        s.open();
        split_at(10)(s);
        ASSERT_EQ(s.saved().splits, std::vector<double>{10});
        split_at(10.05)(s);
        EXPECT_EQ(s->text(".canvas > p.error"), "Too close to the start, the end or another split to split here.");
        s->click(s->find_text(".transport button", "Redo"));  // nothing to redo: nothing happened
        EXPECT_TRUE(s->exists(".canvas > p.error"));
        c.next(s);
        EXPECT_FALSE(s->exists(".canvas > p.error")) << s->text(".canvas > p.error");
    }
}

TEST(EditorScreen, Speed) {
    struct Case { double stored; const char* selected; } cases[] = {{1.25, "1.25"}, {1.3, nullptr}, {10, nullptr}, {1, "1"}};
    for (const auto& c : cases) {
        Project p = bare(10);
        p.speed = c.stored;
        Screen s(p);
        s.open();
        std::vector<std::string> on;
        for (auto& o : s->all("label.speed option"))
            if (o.selected()) on.push_back(*o.attr("value"));
        EXPECT_EQ(on, c.selected ? std::vector<std::string>{c.selected} : std::vector<std::string>{}) << c.stored;
    }

    Project p = bare(10);
    p.speed = 1.3;
    Screen s(p);
    s.open();
    s->change("label.speed select", "abc");
    EXPECT_EQ(file_state(s.file()).seconds, first_time);
    s->choose("label.speed select", "1.25");
    EXPECT_EQ(s.saved().speed, 1.25);
    EXPECT_TRUE(s->find("label.speed option[value=\"1.25\"]").selected());
    EXPECT_EQ(s->text(".transport .time"), "0:00 / 0:08");
    s->click(s->find_text(".transport button", "Undo"));
    EXPECT_EQ(s.saved().speed, 1.3);
}

TEST(EditorScreen, VideoMediaModesAndPlay) {
    Screen s;
    s.open();
    // From its file first, then through the custom protocol.
    EXPECT_EQ(behind(s->find("#tw-video").attr("src").value_or("")), "not really a movie");
    s->fire("#tw-video", "error");
    const std::string in_app = *s->find("#tw-video").attr("src");
    EXPECT_TRUE(std::regex_match(in_app, std::regex("/media/[0-9a-f]{32}\\.mov"))) << in_app;
    EXPECT_EQ(desktop_kit::media::in_app_response({in_app, {}}).status, 206);
    EXPECT_FALSE(s->exists(".canvas > p.error"));
    s->fire("#tw-video", "error");
    EXPECT_EQ(s->text(".canvas > p.error"), "The recording can't be played here.");
    s->fire("#tw-video", "loadedmetadata");
    EXPECT_FALSE(s->exists(".canvas > p.error"));
    EXPECT_EQ(s->find("#tw-video").attr("src"), in_app);

    const size_t before = s->scripts().size();
    s->click(".transport .play");
    ASSERT_GT(s->scripts().size(), before);
    EXPECT_EQ(s->scripts().back().text, "window.tw.toggle()");
    s->click("#tw-video");
    EXPECT_EQ(s->scripts().back().text, "window.tw.toggle()");
    s.player(R"({"kind":"tick","t":2.5,"playing":true})");
    EXPECT_EQ(s->text(".transport .play"), "\u275A\u275A");
    s.player(R"({"kind":"tick","t":2.6,"playing":false})");
    EXPECT_EQ(s->text(".transport .play"), "\u25B6");
}

// Playing given up says why, until the clock is seen moving again.
TEST(EditorScreen, PlayingGivenUpSaysWhy) {
    struct Case { const char* kind; const char* said; } cases[] = {
        {"stalled", "The recording can't be played here: its playback doesn't start, even without sound."},
        {"unread", "The recording can't be read here: its playback waits for data that doesn't come."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        Screen s;
        s.open();
        s.player(R"({"kind":"tick","t":1,"playing":true})");
        s.player(std::string(R"({"kind":")") + c.kind + R"("})");
        s.player(R"({"kind":"tick","t":1,"playing":false})");
        EXPECT_EQ(s->all(".canvas > p.error").size(), 1u);
        EXPECT_EQ(s->text(".canvas > p.error"), c.said);
        EXPECT_EQ(s->text(".transport .play"), "\u25B6");
        s.player(R"({"kind":"tick","t":1,"playing":true})");
        s.player(R"({"kind":"tick","t":1.2,"playing":true})");
        EXPECT_FALSE(s->exists(".canvas > p.error"));
    }
}

// Where the computer has no sound output the player is told before the first Play, and the screen
// says so quietly once the take plays, and keeps saying it once; with one, neither.
TEST(EditorScreen, NoSoundOutputIsToldToThePlayerAndSaidOnceItPlays) {
    for (const bool missing : {true, false}) {
        Screen s;
        s.page = std::make_unique<ui::Page>(
            ui::provide(s.settings, ui::provide(SoundOutput{ui::Signal<bool>(missing)},
                                                ui::component(Editor, EditorProps{s.take.path}))));
        s->settle();
        bool told = false;
        for (const auto& script : s->scripts()) told = told || script.text == "window.tw && window.tw.setSound(false)";
        EXPECT_EQ(told, missing);
        EXPECT_FALSE(s->exists(".canvas > p.hint"));
        s.player(R"({"kind":"tick","t":0.2,"playing":true})");
        s.player(R"({"kind":"tick","t":0.4,"playing":false})");
        s.player(R"({"kind":"tick","t":0.4,"playing":true})");
        if (missing) {
            EXPECT_EQ(s->all(".canvas > p.hint").size(), 1u);
            EXPECT_EQ(s->text(".canvas > p.hint"), "This computer has no sound output: the preview plays without sound.");
        } else {
            EXPECT_FALSE(s->exists(".canvas > p.hint"));
        }
        // The player's own mute mark starts hidden.
        EXPECT_TRUE(s->find("#tw-muted").attr("hidden"));
    }
}

// An output that comes while the window is open is used: the player is told, and the screen
// stops saying there is none; one that goes again is told too.
TEST(EditorScreen, AnOutputThatComesIsUsedWithoutARestart) {
    Screen s;
    ui::Signal<bool> missing(true);
    s.page = std::make_unique<ui::Page>(
        ui::provide(s.settings, ui::provide(SoundOutput{missing}, ui::component(Editor, EditorProps{s.take.path}))));
    s->settle();
    s.player(R"({"kind":"tick","t":0.2,"playing":true})");
    EXPECT_EQ(s->text(".canvas > p.hint"), no_sound_output);
    const auto told = [&] {
        std::vector<std::string> out;
        for (const auto& script : s->scripts())
            if (script.text.starts_with("window.tw && window.tw.setSound")) out.push_back(script.text);
        return out;
    };
    missing.set(false);
    s->settle();
    EXPECT_FALSE(s->exists(".canvas > p.hint"));
    EXPECT_EQ(told(), (std::vector<std::string>{"window.tw && window.tw.setSound(false)",
                                                "window.tw && window.tw.setSound(true)"}));
    missing.set(true);
    s->settle();
    EXPECT_EQ(s->text(".canvas > p.hint"), no_sound_output);
    EXPECT_EQ(told().back(), "window.tw && window.tw.setSound(false)");
}

// A recording with two sound tracks plays from the copy that mixes them, from the first render
// once it was made; the recording is left as it is.
TEST(EditorScreen, ARecordingWithTwoTracksPlaysFromItsMixedCopy) {
    TempFolder cache;
    ScopedEnv xdg_cache{"XDG_CACHE_HOME", cache.path.string()};
    Screen s(bare(4));
    transcribe_testing::make_two_tracks(s.take / "screen.mov");
    s.open();
    const fs::path copy = quillora::preview_cache::files_of(cache / "quillora" / "previews", s.take.path).copy;
    EXPECT_EQ(opened(s->find("#tw-video").attr("src")), copy);
    EXPECT_EQ(quillora::preview_cache::fresh(cache / "quillora" / "previews", s.take.path), copy);
    EXPECT_FALSE(fs::exists(s.take / ".preview.mov")) << "the take holds no second picture";
    s.page.reset();
    struct stat made{}, after{};
    ASSERT_EQ(::stat(copy.c_str(), &made), 0);
    s.open();
    EXPECT_EQ(opened(s->find("#tw-video").attr("src")), copy);
    ASSERT_EQ(::stat(copy.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, made.st_ino) << "made again";
    // Through the custom protocol, its served path.
    s->fire("#tw-video", "error");
    const std::string token = desktop_kit::media::token_of(*s->find("#tw-video").attr("src"));
    EXPECT_EQ(desktop_kit::media::in_app_response({"/media/" + token + ".mov", {}}).status, 206);
}

TEST(EditorScreen, AnotherTakeWithdrawsTheRecordingAndKeepsTheEditUnderWay) {
    Screen s;
    TempFolder other;
    ASSERT_TRUE(bare(30).save(other / "project.json"));
    ASSERT_TRUE(base::files::write_atomic(other / "screen.mov", "another movie"));
    ui::Signal<fs::path> folder{s.take.path};
    ui::Page page(ui::provide(s.settings, ui::component(Chooser, folder)));
    page.settle();
    // The custom protocol's path names the served recording.
    page.fire("#tw-video", "error");
    const std::string first = desktop_kit::media::token_of(*page.find("#tw-video").attr("src"));
    EXPECT_EQ(desktop_kit::media::in_app_response({"/media/" + first + ".mov", {}}).status, 206);

    // A slider held while another take is chosen.
    page.input(slider(page, "Padding"), "0.12");
    folder.set(other.path);
    page.settle();
    EXPECT_EQ(page.text(".transport .time"), "0:00 / 0:30");
    EXPECT_EQ(desktop_kit::media::in_app_response({"/media/" + first + ".mov", {}}).status, 404);
    page.fire("#tw-video", "error");
    const std::string second = desktop_kit::media::token_of(*page.find("#tw-video").attr("src"));
    EXPECT_EQ(desktop_kit::media::in_app_response({"/media/" + second + ".mov", {}}).status, 206);
    EXPECT_FLOAT_EQ(s.saved().style.padding, 0.12f);
}

// The page's media player waits in its open of a file: address for as long as the open waits, so
// the stage reads the recording from its file only where that is a regular file, held open: a pipe
// put in its place later is never opened by the page, and one there from the start goes through
// the custom protocol, which refuses it at once.
TEST(EditorScreen, ThePageIsNeverGivenARecordingThatCanWait) {
    {
        SCOPED_TRACE("replaced by a pipe after the take opened");
        Screen s;
        s.open();
        const std::string src = *s->find("#tw-video").attr("src");
        fs::remove(s.take / "screen.mov");
        ASSERT_EQ(::mkfifo((s.take / "screen.mov").c_str(), 0600), 0);
        EXPECT_EQ(behind(src), "not really a movie");  // as a Play loads it again
    }
    {
        SCOPED_TRACE("a pipe when the take opens");
        Screen s;
        fs::remove(s.take / "screen.mov");
        ASSERT_EQ(::mkfifo((s.take / "screen.mov").c_str(), 0600), 0);
        s.open();
        const std::string src = *s->find("#tw-video").attr("src");
        EXPECT_TRUE(src.starts_with("/media/")) << src;
        EXPECT_EQ(desktop_kit::media::in_app_response({src, {}}).status, 404);
        s->fire("#tw-video", "error");
        EXPECT_EQ(s->text(".canvas > p.error"), "The recording can't be played here.");
    }
}

// A project dated an hour ahead is read once, to show it, and not again while nothing changes.
TEST(EditorScreen, AProjectDatedAheadIsNotReadAgain) {
    Screen s(bare(20));
    s.write(bare(20), editor_test::seconds_from_now(1h));
    s.open();
    EXPECT_EQ(s->text(".transport .time"), "0:00 / 0:20");
    editor_test::Opens opens(s.file());
    for (int i = 0; i < 5; ++i) s->advance(2s);
    EXPECT_EQ(opens.count(), 0u);
}

TEST(EditorScreen, ReloadTakesInOutsideChanges) {
    Screen s(bare(20));
    s.open();
    // Another program adds a zoom.
    Project outside = bare(20);
    outside.zooms = {{3, 5, 2.0f, 0.5f, 0.5f}};
    s.write(outside, first_time + 10);
    const auto written = file_state(s.file());
    s->advance(1s);
    EXPECT_EQ(s->count(".timeline .zoom"), 0u);
    s->advance(1s);
    EXPECT_EQ(s->count(".timeline .zoom"), 1u);
    EXPECT_EQ(file_state(s.file()), written);  // not written back
    s->click(s->find_text(".transport button", "Undo"));
    EXPECT_EQ(s->count(".timeline .zoom"), 0u);
    s->click(s->find_text(".transport button", "Redo"));
    EXPECT_EQ(s->count(".timeline .zoom"), 1u);

    // A broken file is passed over.
    ASSERT_TRUE(base::files::write_atomic(s.file(), "{"));
    set_time(s.file(), first_time + 20);
    s->advance(2s);
    EXPECT_EQ(s->count(".timeline .zoom"), 1u);
    EXPECT_FALSE(s->exists("p.error"));
}

TEST(EditorScreen, ReloadWaitsForTheSliderToBeLetGo) {
    Screen s(bare(20));
    s.open();
    auto padding = [&] { return slider(*s, "Padding"); };
    const std::string start = *padding().attr("value");
    s->input(padding(), "0.1");
    s->input(padding(), start);
    Project outside = bare(20);
    outside.zooms = {{3, 5, 2.0f, 0.5f, 0.5f}};
    s.write(outside, first_time + 10);
    // The slider keeps moving for 4 s: a gesture under way is never settled under the hand.
    for (int i = 0; i < 8; ++i) {
        s->input(padding(), i % 2 ? start : "0.1");
        s->advance(500ms);
    }
    EXPECT_EQ(s->count(".timeline .zoom"), 0u);
    s->change(padding(), start);  // ends where it began: nothing to save
    EXPECT_EQ(s->count(".timeline .zoom"), 0u);
    s->advance(2s);
    EXPECT_EQ(s->count(".timeline .zoom"), 1u);
}

TEST(EditorScreen, SongPicker) {
    Screen s(bare(20));
    TempFolder songs;
    std::vector<std::string> paths;
    for (const char* name : {"First.MP3", "second.mp3", "third.wav"}) {
        ASSERT_TRUE(base::files::write_atomic(songs / name, std::string("tune ") + name));
        paths.push_back((songs / name).string());
    }
    s.open();
    s->click(s->find_text(".transport button", "+ Music"));
    ASSERT_TRUE(s->exists(".kit-pick-window"));
    EXPECT_EQ(s->text(".kit-pick-head h2"), "Music for this video");
    EXPECT_EQ(s->find(".kit-pick-foot input").attr("accept"), ".mp3,.m4a,.wav,.aac,.flac");
    s->click(".kit-pick-close");
    EXPECT_FALSE(s->exists(".kit-pick-window"));
    EXPECT_TRUE(s.saved().music.empty());

    s->click(s->find_text(".transport button", "+ Music"));
    s->choose_files(".kit-pick-foot input", paths);
    EXPECT_FALSE(s->exists(".kit-pick-window"));
    const Project saved = s.saved();
    ASSERT_EQ(saved.music.size(), 1u);
    EXPECT_TRUE(saved.music[0].file.starts_with("music-")) << saved.music[0].file;
    EXPECT_TRUE(saved.music[0].file.ends_with(".mp3")) << saved.music[0].file;
    EXPECT_EQ(test_support::read_text(s.take / saved.music[0].file), "tune First.MP3");
    EXPECT_EQ(s.heading(), "Music 1");
}

// "+ Music" where no piece fits is refused before a song is chosen: no picker, no copy in the
// take folder, nothing added to the library. The line goes once the playhead moves.
TEST(EditorScreen, MusicWithoutRoomCopiesNothing) {
    Project p = bare(20);
    p.music = {{"song.mp3", "Song", 2, 8, 0, 1, 0}};
    Screen s(p);
    s.open();
    auto listing = [](const fs::path& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(folder, ec)) names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto take_before = listing(s.take.path), library_before = listing(s.config / "library");
    s.player(R"({"kind":"tick","t":2.3,"playing":false})");
    s->click(s->find_text(".transport button", "+ Music"));
    EXPECT_FALSE(s->exists(".kit-pick-window"));
    EXPECT_EQ(s->text(".canvas > p.error"), "There's no room for music here: move the playhead.");
    EXPECT_EQ(listing(s.take.path), take_before);
    EXPECT_EQ(listing(s.config / "library"), library_before);
    EXPECT_EQ(s.saved().music.size(), 1u);

    s.player(R"({"kind":"tick","t":12,"playing":false})");
    EXPECT_FALSE(s->exists(".canvas > p.error"));
}

// The export panel offers the captions as soon as the transcript panel has one, without a switch
// of format or another opening of the take.
TEST(EditorScreen, CaptionsAppearRightAfterTranscribing) {
    Screen s(bare(4));
    transcribe_testing::make_two_tracks(s.take / "screen.mov");
    transcribe_testing::FakeGateway gateway;
    ScopedEnv address("QUILLORA_GATEWAY_URL", gateway.server.base());
    gateway.answer({.body = transcribe_testing::words_answer({{"Hello", 0.2, 0.6}, {"there.", 0.7, 1.8}}, "english")});
    s.open();
    auto caption_row = [&] { return s->find_text(".inspector section.export button", "No captions").exists(); };
    EXPECT_FALSE(caption_row());
    s->click(".transcript button.primary.wide");
    ASSERT_TRUE(test_support::eventually([&] {
        s->advance(150ms);
        return s->exists(".transcript-text");
    }, 120s));
    EXPECT_TRUE(caption_row());
    EXPECT_TRUE(s->find_text(".inspector section.export button", "Burned in + files").exists());
}

// The picker hands over whatever was dropped: the first file that is a song is used, and with
// none a line names the first file and nothing is added.
TEST(EditorScreen, SongPickerTakesOnlySongs) {
    Screen s(bare(20));
    TempFolder dropped;
    for (const char* name : {"notes.txt", "Cover.png", "Night.FLAC", "Later.mp3"})
        ASSERT_TRUE(base::files::write_atomic(dropped / name, std::string("data ") + name));
    s.open();
    s->click(s->find_text(".transport button", "+ Music"));
    s->drop(".kit-pick-window", {(dropped / "notes.txt").string(), (dropped / "Cover.png").string()});
    EXPECT_FALSE(s->exists(".kit-pick-window"));
    EXPECT_EQ(s->text(".canvas > p.error"), "Can't use that song: notes.txt isn't an MP3, M4A, WAV, AAC or FLAC file.");
    EXPECT_TRUE(s.saved().music.empty());
    for (const auto& f : fs::directory_iterator(s.take.path)) EXPECT_FALSE(f.path().filename().string().starts_with("music-"));

    s->click(s->find_text(".transport button", "+ Music"));
    s->drop(".kit-pick-window", {(dropped / "notes.txt").string(), (dropped / "Night.FLAC").string(),
                                 (dropped / "Later.mp3").string()});
    const Project saved = s.saved();
    ASSERT_EQ(saved.music.size(), 1u);
    EXPECT_TRUE(saved.music[0].file.ends_with(".flac")) << saved.music[0].file;
    EXPECT_EQ(test_support::read_text(s.take / saved.music[0].file), "data Night.FLAC");
    EXPECT_EQ(saved.music[0].name, "Night");
}

TEST(EditorScreen, StylePanelShowsTheStyle) {
    Screen s;
    s.open();
    std::vector<std::string> shown;
    for (auto& f : s->all(".inspector .field .row")) shown.push_back(f.text());
    EXPECT_EQ(shown, (std::vector<std::string>{"Padding6%", "Corners1.5%", "Cursor size1.5\u00D7", "Cursor smoothing0.08 s"}));
    auto padding = slider(*s, "Padding");
    EXPECT_EQ(padding.attr("type"), "range");
    EXPECT_EQ(padding.attr("min"), "0");
    EXPECT_EQ(padding.attr("max"), "0.2");
    EXPECT_EQ(padding.attr("step"), "0.005");
    EXPECT_EQ(padding.attr("value"), "0.05999999865889549");
    std::vector<std::string> shapes;
    for (auto& b : s->all(".style-panel .segmented button")) shapes.push_back(b.text() + (b.has_class("on") ? "*" : ""));
    EXPECT_EQ(shapes, (std::vector<std::string>{"Screen*", "16:9", "9:16", "1:1"}));
    auto swatches = s->all(".swatches .swatch");
    ASSERT_EQ(swatches.size(), 7u);
    EXPECT_EQ(swatches[0].attr("class"), "swatch on");
    EXPECT_EQ(swatches[0].attr("style"), "background: linear-gradient(to bottom, #4f46e5, #db2777)");
    EXPECT_EQ(swatches[4].attr("style"), "background: #f4f4f5");
    EXPECT_EQ(swatches[6].attr("title"), "A picture of your own (PNG or JPEG)");
    EXPECT_EQ(swatches[6].text(), "+");
    EXPECT_EQ(swatches[6].find("input").attr("accept"), "image/png,image/jpeg");
    std::vector<std::string> checks;
    for (auto& c : s->all(".style-panel label.check")) checks.push_back(c.text());
    EXPECT_EQ(checks, (std::vector<std::string>{"Shadow", "Ring on clicks", "Hide the cursor when it rests"}));
    EXPECT_EQ(s->text(".inspector p.hint").substr(0, 48), "Click a zoom or a song on the timeline to edit i");
}

TEST(EditorScreen, SliderGestures) {
    Screen s;
    s.open();
    auto padding = [&] { return slider(*s, "Padding"); };
    const auto before = file_state(s.file());
    // Out and back before letting go: no step, nothing written.
    s->input(padding(), "0.2");
    EXPECT_EQ(s->find("label.field .value").text(), "20%");
    s->input(padding(), "0.05999999865889549");
    s->change(padding(), "0.05999999865889549");
    EXPECT_EQ(file_state(s.file()), before);
    s->click(s->find_text(".transport button", "Undo"));
    EXPECT_EQ(file_state(s.file()), before);

    // Fifty inputs and a letting go: one step.
    for (int i = 1; i <= 50; ++i) s->input(padding(), ui::number(0.002 * i));
    EXPECT_EQ(file_state(s.file()), before);  // live edits write nothing
    s->input(padding(), "abc");             // ignored
    s->change(padding(), "0.1");
    EXPECT_FLOAT_EQ(s.saved().style.padding, 0.1f);
    s->click(s->find_text(".transport button", "Undo"));
    EXPECT_FLOAT_EQ(s.saved().style.padding, 0.06f);
    s->click(s->find_text(".transport button", "Undo"));
    EXPECT_FLOAT_EQ(s.saved().style.padding, 0.06f);

    // The chosen shape again: nothing written.
    const auto now = file_state(s.file());
    s->click(s->find_text(".segmented button", "Screen"));
    EXPECT_EQ(file_state(s.file()), now);
    s->click(s->find_text(".segmented button", "9:16"));
    EXPECT_EQ(s.saved().style.aspect, pr::Aspect::Portrait9x16);
    s->check(s->find_text("label.check", "Shadow").find("input"), false);
    EXPECT_FALSE(s.saved().style.shadow);
}

TEST(EditorScreen, SwatchesOfForeignBackgrounds) {
    struct Case { pr::Background background; std::string swatch_on; std::string picture_text; std::string stage; } cases[] = {
        {pr::Color{"#F4F4F5"}, "", "+", "#F4F4F5"},
        {pr::Color{"#f4f4f5"}, "swatch on", "+", "#f4f4f5"},
        {pr::Gradient{"#4f46e5", "#000"}, "", "+", "linear-gradient(to bottom, #4f46e5, #000)"},
        {pr::Image{"pictures/gone.png"}, "swatch picture on", "", "#18181b"},  // not served
        {pr::Color{"url(http://example.com/x.png)"}, "", "+", "#000000"},
        {pr::Color{"red"}, "", "+", "#000000"},
        {pr::Gradient{"url(x)", "#fff"}, "", "+", "linear-gradient(to bottom, #000000, #fff)"},
    };
    for (const auto& c : cases) {
        Project p = created();
        p.style.background = c.background;
        Screen s(p);
        s.open();
        auto on = s->all(".swatches .swatch.on");
        EXPECT_EQ(on.empty() ? std::string() : *on[0].attr("class"), c.swatch_on) << c.stage;
        EXPECT_EQ(s->find(".swatch.picture").text(), c.picture_text) << c.stage;
        EXPECT_EQ(style_of(*s, "#tw-stage > .background"), "background: " + c.stage);
        if (std::holds_alternative<pr::Image>(c.background))
            EXPECT_EQ(style_of(*s, ".swatch.picture"), "background: #18181b");
    }
}

TEST(EditorScreen, PictureBackground) {
    Screen s;
    TempFolder chosen;
    ASSERT_TRUE(base::files::write_atomic(chosen / "Photo.JPG", "jpeg bytes"));
    s.open();
    s->choose_files(".swatch.picture input", {});
    EXPECT_EQ(file_state(s.file()).seconds, first_time);
    s->choose_files(".swatch.picture input", {(chosen / "Photo.JPG").string()});
    const Project saved = s.saved();
    const auto* image = std::get_if<pr::Image>(&saved.style.background);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->path.starts_with("background-")) << image->path;
    EXPECT_TRUE(image->path.ends_with(".jpg")) << image->path;
    EXPECT_EQ(test_support::read_text(s.take / image->path), "jpeg bytes");
    EXPECT_EQ(s->find(".swatch.picture").attr("class"), "swatch picture on");
    EXPECT_TRUE(style_of(*s, ".swatch.picture").starts_with("background: url(\"http://127.0.0.1:")) << style_of(*s, ".swatch.picture");
    EXPECT_TRUE(style_of(*s, "#tw-stage > .background").ends_with("\") center / cover no-repeat, #18181b"));
    // In-app media turns the picture's URL into its in-app path too.
    s->fire("#tw-video", "error");
    EXPECT_TRUE(style_of(*s, ".swatch.picture").starts_with("background: url(\"/media/")) << style_of(*s, ".swatch.picture");
}

TEST(EditorScreen, APictureThatCantBeCopied) {
    Screen s;
    TempFolder chosen;
    ASSERT_TRUE(base::files::write_atomic(chosen / "photo.png", "png bytes"));
    s.open();
    const Project before = s.saved();
    fs::remove_all(s.take.path);
    s->choose_files(".swatch.picture input", {(chosen / "photo.png").string()});
    EXPECT_TRUE(s->text(".canvas > p.error").starts_with("Can't use that picture: ")) << s->text(".canvas > p.error");
    EXPECT_EQ(s->find(".swatches .swatch").attr("class"), "swatch on");
    EXPECT_EQ(style_of(*s, "#tw-stage > .background"), "background: linear-gradient(to bottom, #4f46e5, #db2777)");
    (void)before;
}

TEST(EditorScreen, ExportColours) {
    struct Case { const char* text; bool ok; } cases[] = {
        {"#fff", true}, {"#18181B", true}, {"#18181", false}, {"18181b", false}, {"#ggg", false}, {"", false}, {"#", false},
    };
    for (const auto& c : cases) EXPECT_EQ(export_colour(c.text), c.ok) << c.text;
    EXPECT_EQ(css_background(pr::Image{"a.png"}, std::string("http://127.0.0.1:1/t.png")),
              "url(\"http://127.0.0.1:1/t.png\") center / cover no-repeat, #18181b");
}

// A song removed from the take keeps its copy while Undo can bring it back; once the take is
// closed, the copy no song uses goes, and the copies of the songs it has stay.
TEST(EditorScreen, ARemovedSongsCopyGoesWhenTheTakeIsClosed) {
    Project p = bare(20);
    p.music = {{"music-1000.mp3", "First", 2, 8, 0, 1, 0}, {"music-2000.mp3", "Second", 10, 15, 0, 1, 0}};
    Screen s(p);
    for (const char* name : {"music-1000.mp3", "music-2000.mp3", "music-3000.mp3", "music.mp3"})
        ASSERT_TRUE(base::files::write_atomic(s.take / name, "a tune"));
    TempFolder other;
    ASSERT_TRUE(bare(30).save(other / "project.json"));
    ASSERT_TRUE(base::files::write_atomic(other / "screen.mov", "another movie"));
    ui::Signal<fs::path> folder{s.take.path};
    ui::Page page(ui::provide(s.settings, ui::component(Chooser, folder)));
    page.settle();

    // The second song removed, then the first removed and brought back by Undo.
    for (int piece : {1, 0}) {
        page.click(page.all(".timeline .music")[piece]);
        page.click(page.find(".inspector button.danger"));
    }
    page.click(page.find_text(".transport button", "Undo"));
    page.settle();
    ASSERT_EQ(s.saved().music.size(), 1u);
    EXPECT_EQ(s.saved().music[0].file, "music-1000.mp3");
    EXPECT_TRUE(fs::exists(s.take / "music-2000.mp3")) << "Undo can still bring it back";

    folder.set(other.path);
    page.settle();
    EXPECT_FALSE(fs::exists(s.take / "music-2000.mp3")) << "the removed song's copy stays";
    EXPECT_FALSE(fs::exists(s.take / "music-3000.mp3")) << "a copy left by an earlier removal stays";
    EXPECT_TRUE(fs::exists(s.take / "music-1000.mp3"));
    EXPECT_TRUE(fs::exists(s.take / "music.mp3")) << "a file the person put in the take is theirs";
}

// A take whose recording has no picture is the launch's to set aside, keeping its sound; one the
// launch set aside a moment after it was listed has no recording left. The editor shows no error
// for either, and never takes the sound into a recording without a picture.
TEST(EditorScreen, ATakeWithoutAPictureShowsNoError) {
    struct RecoversHere {
        RecoversHere() { quillora::takes::RECOVERS.store(true); }
        ~RecoversHere() { quillora::takes::RECOVERS.store(false); }
    } recovers;
    if (!base::process::find_program("ffmpeg")) GTEST_SKIP() << "There is no ffmpeg on PATH.";
    for (const bool set_aside : {false, true}) {
        SCOPED_TRACE(set_aside ? "set aside a moment after it was listed" : "not yet set aside");
        Screen s;
        fs::remove(s.file());
        ASSERT_TRUE(test_support::header_only_movie(s.take / "screen.mov"));
        ASSERT_TRUE(test_support::sound_movie(s.take / "sound.mov", 3));
        if (set_aside) fs::remove(s.take / "screen.mov");
        const std::string sound = test_support::read_text(s.take / "sound.mov");
        s.open();
        EXPECT_FALSE(s->exists("p.error")) << s->text("p.error");
        EXPECT_FALSE(s->exists(".editor"));
        if (set_aside) EXPECT_EQ(s->text("p.empty.pad"), "There is no recording in this folder any more.");
        EXPECT_TRUE(test_support::read_text(s.take / "sound.mov") == sound) << "the sound was taken in";
        EXPECT_FALSE(fs::exists(s.file()));
    }
}
