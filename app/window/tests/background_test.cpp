// The root view's loops: publishing after changes of the takes library, "open" hand-offs, and
// the show requests of a second launch.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/shell/instance.h"
#include "app/shell/library.h"
#include "app/window/tests/environment.h"
#include "app/window/tests/fake_platform.h"
#include "app/window/views/app.h"
#include "app/window/views/background.h"
#include "app/window/views/window_state.h"
#include "base/json_write.h"
#include "desktop_kit/services/handoff.h"
#include "ui/page.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quillora;
using namespace window_tests;

namespace {

// Runs the root view's polling loops on a page whose clock the tests move by hand. Two tests mount
// Watcher, which has only the library loop and records what it does; the last two mount the whole
// App over a FakeDesktop that counts the window calls. Takes and hand-offs to App are real files,
// so each test begins with reset(). The usual order is to make a change, advance past the loop's
// period, settle the page and then look.
fs::path make_take(const std::string& name) {
    fs::path dir = environment().library / name;
    fs::create_directories(dir);
    std::ofstream(dir / "screen.mov") << "movie";
    return dir;
}

// Gives the text quoted and escaped, ready to be joined into an object, so a path holding a quote,
// a backslash or U+0000 still parses and arrives unchanged.
std::string json_text(const std::string& text) {
    std::string out;
    base::json::append_string(out, text);
    return out;
}

// Held by shared_ptr in the test and in the component's callbacks alike, so a callback can't
// outlive it. Hand-offs are given out from the front.
struct Watched {
    int syncs = 0;
    std::vector<std::string> opened;
    std::vector<std::optional<base::json::Value>> handoffs;
};

// Starts from the real services and replaces only publishing and the hand-off source, so noticing
// a change in the takes folder is still the real code's work.
ui::Node Watcher(const std::shared_ptr<Watched>& seen) {
    auto services = views::background::library_services();
    services.sync_all = [seen] { ++seen->syncs; };
    services.take_open = [seen]() -> std::optional<base::json::Value> {
        if (seen->handoffs.empty()) return std::nullopt;
        auto next = seen->handoffs.front();
        // Taken out as it is returned, so the loop sees a hand-off once, as it would a file that
        // is removed when read.
        seen->handoffs.erase(seen->handoffs.begin());
        return next;
    };
    // use_once keeps one callback for the component's whole life instead of a new one at each
    // render.
    views::background::use_library_sync(
        ui::use_once([&] { return ui::Callback<void(std::string)>([seen](std::string p) { seen->opened.push_back(p); }); }),
        services);
    return ui::p("watching");
}

}  // namespace

TEST(LibraryWatch, PublishesOnceAtStartAndAfterEachChange) {
    reset();
    make_take("2026-01-01 09.00.00");
    auto seen = std::make_shared<Watched>();
    ui::Page page(ui::component(Watcher, seen));
    page.settle();
    // The first publish needs no change: it comes from mounting alone.
    EXPECT_EQ(seen->syncs, 1);
    for (int i = 0; i < 3; ++i) {
        page.advance(1500ms);
        page.settle();
    }
    EXPECT_EQ(seen->syncs, 1) << "turns without a change publish nothing";
    make_take("2026-01-02 09.00.00");
    page.advance(1500ms);
    page.settle();
    EXPECT_EQ(seen->syncs, 2);
    // Removing a take counts as a change just as adding one does.
    fs::remove_all(environment().library / "2026-01-01 09.00.00");
    page.advance(1500ms);
    page.settle();
    EXPECT_EQ(seen->syncs, 3);
}

TEST(LibraryWatch, OpensHandOffPathsThatAreStrings) {
    reset();
    auto seen = std::make_shared<Watched>();
    // One path that is a string, one number and one array in place of an object: the last two must
    // be dropped without stopping the loop.
    seen->handoffs.push_back(*base::json::parse(R"({"open":"/some/take","at":1})"));
    seen->handoffs.push_back(*base::json::parse(R"({"open":3})"));
    seen->handoffs.push_back(*base::json::parse(R"(["open"])"));
    ui::Page page(ui::component(Watcher, seen));
    page.settle();
    // Three rounds, so there is a period for each hand-off even if the loop takes one at a time.
    for (int i = 0; i < 3; ++i) {
        page.advance(1500ms);
        page.settle();
    }
    EXPECT_EQ(seen->opened, std::vector<std::string>{"/some/take"});
}

TEST(LibraryWatch, StampListsTheTakesFolder) {
    reset();
    EXPECT_TRUE(library::stamp().empty());
    // Made in reverse order, so finding "a" first shows that the stamp is sorted and doesn't
    // follow creation.
    make_take("b");
    make_take("a");
    auto stamp = library::stamp();
    ASSERT_EQ(stamp.size(), 2u);
    EXPECT_EQ(stamp[0].first.filename(), "a");
    EXPECT_TRUE(stamp[0].second);
}

TEST(RootView, HandOffOpenSelectsTheTakeOrReportsItGone) {
    reset();
    make_take("2026-01-01 09.00.00");
    fs::path wanted = make_take("2026-02-01 09.00.00");
    fs::path newest = make_take("2026-03-01 09.00.00");
    FakeDesktop desktop;
    // Declared before the page because the probe writes to it by reference. It is empty until the
    // first render, so settle() has to come before state is used.
    std::optional<views::WindowState> state;
    views::StateProbe probe{[&](const views::WindowState& s) { state = s; }};
    ui::Page page(ui::provide(desktop.calls(), ui::provide(probe, ui::component(views::App))));
    page.settle();
    // The newest take is selected at the start, so selecting the middle one later can only come
    // from the hand-off.
    ASSERT_EQ(state->selected.peek(), newest);
    // Leaves the Takes tab, so the check below shows that the hand-off switches back to it.
    page.click(page.find_text(".kit-tabs button", "Library"));

    ASSERT_TRUE(desktop_kit::handoff::send("quillora", "open", "fennoway",
                                           *base::json::parse("{\"open\":" + json_text(wanted.string()) + "}")));
    page.advance(1500ms);
    page.settle();
    EXPECT_EQ(state->selected.peek(), wanted);
    EXPECT_EQ(page.text(".kit-tabs .kit-tab.kit-on"), "Takes");
    EXPECT_EQ(desktop.shown, 1);
    EXPECT_EQ(desktop.focused, 1);
    // The hand-off is used up: its file is gone, so the next period doesn't open the take again.
    EXPECT_FALSE(fs::exists(*desktop_kit::handoff::path("quillora", "open")));

    // Gone, relative, or holding U+0000: only the notice changes.
    std::string gone = (environment().library / "deleted").string();
    // The relative path names a take that exists in the library and is still turned down. The last
    // path begins with an existing take, so cutting it at U+0000 would wrongly open that one;
    // std::string(1, '\0') is needed because a plain literal would end there.
    for (std::string path : {gone, std::string("2026-03-01 09.00.00"), wanted.string() + std::string(1, '\0') + "x"}) {
        ASSERT_TRUE(desktop_kit::handoff::send("quillora", "open", "fennoway",
                                               *base::json::parse("{\"open\":" + json_text(path) + "}")));
        page.advance(1500ms);
        page.settle();
        EXPECT_EQ(state->notice.peek(), path + " isn't there any more.");
        EXPECT_EQ(state->selected.peek(), wanted);
    }
    // Still the one from the first hand-off: a path that can't be opened doesn't bring the window
    // forward.
    EXPECT_EQ(desktop.shown, 1);
}

TEST(RootView, ShowRequestsBringTheWindowBack) {
    reset();
    FakeDesktop desktop;
    ui::Page page(ui::provide(desktop.calls(), ui::component(views::App)));
    page.settle();
    instance::SHOW_REQUESTED = true;
    // A flag and not a count, so both requests end in a single show.
    instance::SHOW_REQUESTED = true;  // two requests in one period
    page.advance(300ms);
    page.settle();
    EXPECT_EQ(desktop.shown, 1);
    EXPECT_EQ(desktop.focused, 1);
    EXPECT_EQ(desktop.unminimised, 0);
    // Another period without a request shows nothing, so the loop must have cleared the flag.
    page.advance(300ms);
    EXPECT_EQ(desktop.shown, 1);
    // Only a minimised window is restored, which is why unminimised was 0 above and becomes 1
    // here.
    desktop.minimised = true;
    instance::SHOW_REQUESTED = true;
    page.advance(300ms);
    page.settle();
    EXPECT_EQ(desktop.shown, 2);
    EXPECT_EQ(desktop.unminimised, 1);
    EXPECT_FALSE(desktop.minimised);
}
