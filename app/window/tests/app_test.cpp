// The root view in an in-memory page: what the main area shows, the tabs, the record button,
// the badge and the AI region row, "Feedback" without an opener, the sidebar's resize handle,
// the tray icon and the hot key.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/shell/settings.h"
#include "app/shell/takes.h"
#include "app/window/tests/environment.h"
#include "app/window/tests/fake_platform.h"
#include "app/window/tests/recording_support.h"
#include "app/window/views/app.h"
#include "app/window/views/controls.h"
#include "app/window/views/window_state.h"
#include "base/files.h"
#include "base/testing/temp_folder.h"
#include "desktop_kit/services/feedback.h"
#include "ui/page.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quillora;
using namespace window_tests;

namespace {

fs::path make_take(const std::string& name, bool project = true) {
    fs::path dir = environment().library / name;
    fs::create_directories(dir);
    std::ofstream(dir / "screen.mov") << "movie";
    if (project) {
        auto made = takes::create_project({dir, 10, 0, 10, 1920, 1080});
        EXPECT_TRUE(made) << (made ? "" : made.error().text);
    }
    return dir;
}

// The root view with scripted capture sessions.
using Window = Recording;

std::optional<std::string> settings_file() {
    auto text = base::files::read(environment().config / "Tarnwick" / "settings.json");
    if (!text) return std::nullopt;
    return *text;
}

class AppTest : public testing::Test {
protected:
    void SetUp() override { reset(); }
};

}  // namespace

TEST_F(AppTest, EmptyLibraryAsksForARecording) {
    Window w;
    EXPECT_EQ(w->text("main.main p.empty"), "Record something to start editing.");
    EXPECT_FALSE(w.state->selected.peek());
    EXPECT_FALSE(w->exists(".editor"));
    EXPECT_EQ(w.desktop.titles, std::vector<std::string>{"Quillora 0.1.64"});
    // The stylesheet comes first, before the header.
    EXPECT_TRUE(w->html().starts_with("<body><style>/* 1. ")) << w->html().substr(0, 80);
}

// The compaction of the open take starting or ending leaves its editor as it is (what it shows,
// its undo steps); another take builds one anew.
TEST_F(AppTest, NewestTakeOpensAndCompactionKeepsTheEditor) {
    fs::path older = make_take("2026-01-01 09.00.00");
    fs::path newest = make_take("2026-03-01 09.00.00");
    Window w;
    EXPECT_EQ(w.state->selected.peek(), newest);
    EXPECT_TRUE(w->exists(".editor #tw-stage"));

    // The editor made before keeps what it read; one built anew reads the project again.
    fs::remove(newest / "project.json");
    w.state->selected.set(newest);
    w->settle();
    EXPECT_TRUE(w->exists(".editor #tw-stage"));
    for (bool compacting : {true, false}) {
        {
            auto c = w.state->compacting.write();
            if (compacting) c->insert(newest);
            else c->erase(newest);
        }
        w->settle();
        EXPECT_TRUE(w->exists(".editor #tw-stage")) << compacting;
    }
    fs::remove(older / "project.json");
    w.state->selected.set(older);
    w->settle();
    EXPECT_FALSE(w->exists(".editor"));
    EXPECT_TRUE(w->text("main.main").starts_with("Can't open this take's project: ")) << w->text("main.main");
}

TEST_F(AppTest, TabsSwitchTheMainArea) {
    Window w;
    ASSERT_EQ(w->count(".kit-tabs button"), 3u);
    EXPECT_EQ(w->text(".kit-tabs .kit-tab.kit-on"), "Takes");
    w->click(w->find_text(".kit-tabs button", "Library"));
    EXPECT_EQ(w->text(".kit-tabs .kit-tab.kit-on"), "Library");
    EXPECT_TRUE(w->exists("main.main .shared-pane"));
    w->click(w->find_text(".kit-tabs button", "Calendar"));
    EXPECT_EQ(w->text(".kit-tabs .kit-tab.kit-on"), "Calendar");
    w->click(w->find_text(".kit-tabs button", "Takes"));
    EXPECT_TRUE(w->exists("main.main p.empty"));
}

TEST_F(AppTest, RecordButtonFollowsTheStatus) {
    Window w;
    auto now = w->now();
    struct Case {
        views::Status status;
        std::string label, cls;
        bool disabled;
    } cases[] = {
        {views::status::Idle{}, "Record", "kit-btn kit-record", false},
        {views::status::Countdown{now + 3s}, "Cancel", "kit-btn kit-record kit-on", false},
        {views::status::Starting{}, "Stop", "kit-btn kit-record kit-on", false},
        {views::status::Recording{now}, "Stop", "kit-btn kit-record kit-on", false},
        {views::status::Saving{}, "Saving\u2026", "kit-btn kit-record", true},
    };
    for (const auto& c : cases) {
        w.state->status.set(c.status);
        w->settle();
        auto button = w->find(".kit-toolbar button.kit-record");
        ASSERT_TRUE(button);
        EXPECT_EQ(button.text(), c.label);
        EXPECT_EQ(button.attr("class"), c.cls) << c.label;
        EXPECT_EQ(button.disabled(), c.disabled) << c.label;
        EXPECT_TRUE(button.find(".kit-record-dot"));
    }
    // A disabled button takes no click; an enabled one toggles as a click.
    w->click(".kit-toolbar button.kit-record");
    EXPECT_TRUE(std::holds_alternative<views::status::Saving>(w.state->status.peek()));
    w.state->status.set(views::status::Idle{});
    w->settle();
    w->click(".kit-toolbar button.kit-record");
    EXPECT_TRUE(std::holds_alternative<views::status::Starting>(w.state->status.peek()));
    ASSERT_TRUE(w.turns_until([&] { return w.script->start_count() == 1; }));
    EXPECT_TRUE(w.script->starts[0].second.trim_start);
}

// An assistant's countdown shows its seconds beside the button, counting down, and goes with it.
TEST_F(AppTest, TheCountdownShowsItsSeconds) {
    Window w;
    EXPECT_FALSE(w->exists(".kit-toolbar .record-countdown"));
    const auto record = w->find(".kit-toolbar .kit-record").id;
    w.state->status.set(views::status::Countdown{w->now() + 3s});
    w->settle();
    EXPECT_EQ(w->text(".kit-toolbar .record-countdown"), "Recording in 3");
    // The button beside it stays the same page node, so a focus on it stays too.
    EXPECT_EQ(w->find(".kit-toolbar .kit-record").id, record);
    w->advance(500ms);
    EXPECT_EQ(w->text(".kit-toolbar .record-countdown"), "Recording in 3");  // 2.5 s left rounds up
    w->advance(600ms);
    EXPECT_EQ(w->text(".kit-toolbar .record-countdown"), "Recording in 2");
    w.state->status.set(views::status::Idle{});
    w->settle();
    EXPECT_FALSE(w->exists(".kit-toolbar .record-countdown"));
    EXPECT_EQ(w->find(".kit-toolbar .kit-record").id, record);
    // Another countdown starts from its own seconds.
    w.state->status.set(views::status::Countdown{w->now() + 10s});
    w->settle();
    EXPECT_EQ(w->text(".kit-toolbar .record-countdown"), "Recording in 10");
}

// Where no opener is installed, "Feedback" says in the sidebar what to install, as the
// library's Play does; the header stays as it was.
TEST_F(AppTest, FeedbackWithoutAnOpenerSaysWhatToInstall) {
    Window w;
    test_support::ScopedEnv path("PATH", "/nowhere");
    w->click(w->find_text(".kit-header a.kit-btn", "Feedback"));
    EXPECT_EQ(w->text("nav.sidebar p.error"),
              "No program to open " + desktop_kit::feedback::contact_url() + " is installed: install xdg-utils.");
}

TEST_F(AppTest, BadgeAndRegionRow) {
    Window w;
    auto badge = w->find("button.kit-model");
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge.attr("aria-label"), "China");
    EXPECT_EQ(badge.attr("title"), "China \u2014 where zuro transcribes and names chapters \u2014 click to change it");
    EXPECT_FALSE(w->exists(".kit-set-general"));
    // The badge opens the settings window with the region row.
    w->click("button.kit-model");
    ASSERT_TRUE(w->exists(".kit-set-general .kit-set-row"));
    EXPECT_EQ(w->text(".kit-set-row .kit-set-label"), "AI region");
    auto buttons = w->find(".kit-set-seg").all("button");
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0].text(), "Europe");
    EXPECT_EQ(buttons[1].text(), "China");
    EXPECT_EQ(buttons[2].text(), "United States");
    EXPECT_TRUE(buttons[1].has_class("kit-on"));
    EXPECT_FALSE(buttons[0].has_class("kit-on"));
    EXPECT_TRUE(buttons[2].disabled());
    EXPECT_EQ(buttons[2].attr("title"), "Coming soon");
    EXPECT_FALSE(buttons[0].disabled());

    w->click(buttons[0]);
    EXPECT_EQ(w.state->settings.peek().ai_region, settings::AiRegion::Europe);
    auto saved = settings_file();
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->find("\"ai_region\": \"Europe\""), std::string::npos) << *saved;
    EXPECT_TRUE(w->find(".kit-set-seg button").has_class("kit-on"));
    EXPECT_EQ(w->find("button.kit-model").attr("aria-label"), "Europe");

    // A closed region chosen earlier keeps its mark.
    {
        auto s = w.state->settings.write();
        s->ai_region = settings::AiRegion::Usa;
    }
    w->settle();
    auto usa = w->find(".kit-set-seg").all("button")[2];
    EXPECT_TRUE(usa.has_class("kit-on"));
    EXPECT_TRUE(usa.disabled());
}

TEST_F(AppTest, SidebarResize) {
    struct Case {
        std::optional<double> stored;
        double move;
        double width;
    } cases[] = {
        {std::nullopt, 1000, 520},  // far right: the largest width
        {std::nullopt, -1000, 200}, // far left: the smallest
        {std::nullopt, 40, 300},    // unset starts from 260
        {150, 10, 210},             // a stored 150 starts the drag at 200
    };
    for (const auto& c : cases) {
        reset();
        if (c.stored) {
            settings::Settings s;
            s.sidebar_width = c.stored;
            ASSERT_TRUE(s.save());
        }
        Window w;
        fs::remove(environment().config / "Tarnwick" / "settings.json");
        w->mouse_down(".sidebar-resizer", 300, 400);
        ASSERT_TRUE(w->exists(".resize-sheet"));
        w->mouse_move(".resize-sheet", 300 + c.move / 2, 400);
        w->mouse_move(".resize-sheet", 300 + c.move, 400);
        EXPECT_EQ(w.state->settings.peek().sidebar_width, c.width);
        EXPECT_FALSE(settings_file()) << "written during the drag";
        w->mouse_up(".resize-sheet", 300 + c.move, 400);
        EXPECT_FALSE(w->exists(".resize-sheet"));
        auto saved = settings_file();
        ASSERT_TRUE(saved);
        auto parsed = settings::parse(*saved);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->sidebar_width, c.width);
    }
    Window w;
    w->dblclick(".sidebar-resizer");
    auto saved = settings_file();
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->find("\"sidebar_width\": null"), std::string::npos) << *saved;
}

TEST_F(AppTest, TrayIconAndHotKey) {
    Window w;
    ASSERT_TRUE(w.desktop.menu);
    ASSERT_EQ(w.desktop.menu->entries.size(), 2u);
    EXPECT_EQ(w.desktop.menu->entries[0].text, "Start Recording");
    EXPECT_EQ(w.desktop.menu->entries[1].text, "Show Quillora");
    EXPECT_EQ(w.desktop.item_tooltip, "Quillora");
    EXPECT_FALSE(w.desktop.item_title);

    w.desktop.menu->on_entry("record");
    w->settle();
    EXPECT_TRUE(std::holds_alternative<views::status::Starting>(w.state->status.peek()));
    w.desktop.menu->on_entry("show");
    w->settle();
    EXPECT_EQ(w.desktop.shown, 1);
    EXPECT_EQ(w.desktop.focused, 1);
    w.desktop.menu->on_entry("elsewhere");
    w->settle();
    EXPECT_TRUE(std::holds_alternative<views::status::Starting>(w.state->status.peek()));

    // The hot key stops as a key does: the final clicks are kept.
    ASSERT_TRUE(w.desktop.hot_key_pressed);
    w.desktop.hot_key_pressed();
    w->settle();
    EXPECT_TRUE(std::holds_alternative<views::status::Saving>(w.state->status.peek()));
    ASSERT_TRUE(w.turns_until([&] { return w.script->stop_list().size() == 1; }));
    EXPECT_EQ(w.script->stop_list(), Stops{std::nullopt});
    EXPECT_TRUE(w.script->starts[0].second.trim_start);
    ASSERT_TRUE(w.turns_until([&] { return std::holds_alternative<views::status::Idle>(w.state->status.peek()); }));
    EXPECT_NE(w->text(".sidebar").find("Super+Shift+2"), std::string::npos);

    // The reopen event shows and focuses, without de-minimising.
    int shown = w.desktop.shown;
    w.desktop.minimised = true;
    w.desktop.menu->on_reopen();
    w->settle();
    EXPECT_EQ(w.desktop.shown, shown + 1);
    EXPECT_EQ(w.desktop.unminimised, 0);
}

TEST_F(AppTest, RefusedHotKeyIsLeftOutOfTheHint) {
    FakeDesktop desktop;
    desktop.refuse_hot_key = true;
    desktop.with_item = false;
    ui::Page page(ui::provide(desktop.calls(), ui::component(views::App)));
    page.settle();
    EXPECT_EQ(page.text(".sidebar").find("Super+Shift+2"), std::string::npos) << page.text(".sidebar");
}
