// The main window's close hides it and it comes back from minimised; a second window opens
// where it was asked to, without a frame, above the others, and closes itself from inside.
#include "window_fixture.h"

#include "base/testing/temp_folder.h"

#include <filesystem>

using namespace ui;
using namespace window_test;
namespace drive = ui::host::testing;

namespace {

Node Counter() {
    auto count = use_signal(0);
    return button(cls("more"), on_click([=] { count.set(count.peek() + 1); }), std::to_string(count.read()));
}

Node Overlay() {
    auto window = use_context<ui::host::WindowCalls>();
    auto seen = use_signal("");
    return div(inline_style("position: fixed; inset: 0"), p(cls("seen"), seen.read()),
               on_mounted([=](Mounted) {
                   auto at = window.inner_position();
                   seen.set(std::string(window.visible() ? "visible" : "hidden") + (window.minimised() ? " minimised" : "") +
                            (at ? " at " + std::to_string(int(at->x)) + "," + std::to_string(int(at->y)) : ""));
               }),
               button(cls("done"), on_click([=] { window.close(); }), "Done"));
}

}  // namespace

TEST(Windows, ClosingTheMainWindowHidesItAndKeepsItsPage) {
    WindowSettings settings{.title = "Quillora test", .width = 500, .height = 300, .hide_on_close = true};
    settings.icon = Icon{2, 2, std::vector<uint8_t>(16, 200)};
    auto w = open_main(component(Counter), {}, settings);
    ASSERT_TRUE(w);
    ASSERT_TRUE(drive::click(*w, "button.more"));
    ASSERT_TRUE(shows(*w, "button.more", "1"));
    EXPECT_EQ(ui::host::inner_size(*w).x, 500);
    EXPECT_EQ(ui::host::inner_size(*w).y, 300);

    drive::request_close(*w);
    EXPECT_TRUE(ui::host::run_until([&] { return !ui::host::visible(*w); }, drive::page_wait));
    EXPECT_FALSE(ui::host::closed(*w));
    ui::host::show(*w);
    ui::host::focus(*w);
    EXPECT_TRUE(ui::host::run_until([&] { return ui::host::visible(*w) && ui::host::inner_position(*w); }, drive::page_wait));
    EXPECT_FALSE(ui::host::minimised(*w));
    EXPECT_EQ(text_of(*w, "button.more"), "1");
    ASSERT_TRUE(drive::click(*w, "button.more"));
    EXPECT_TRUE(shows(*w, "button.more", "2"));
}

TEST(Windows, MinimisedWindowIsStillVisibleAndComesBack) {
    auto w = open_main(component(Counter), {}, WindowSettings{.title = "Minimise", .width = 300, .height = 200});
    ASSERT_TRUE(w);
    EXPECT_FALSE(ui::host::minimised(*w));
    drive::minimise_as_window_manager(*w);
    ASSERT_TRUE(ui::host::run_until([&] { return ui::host::minimised(*w); }, drive::page_wait)) << "the window was not minimised";
    EXPECT_TRUE(ui::host::visible(*w));  // minimised is not hidden

    ui::host::unminimise(*w);
    EXPECT_TRUE(ui::host::run_until([&] { return !ui::host::minimised(*w) && ui::host::inner_position(*w); }, drive::page_wait));
    ASSERT_TRUE(drive::click(*w, "button.more"));
    EXPECT_TRUE(shows(*w, "button.more", "1"));
}

TEST(Windows, SecondWindowOpensWhereAskedAndClosesFromInside) {
    auto monitors = ui::host::monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_TRUE(monitors[0].primary);
    EXPECT_EQ(monitors[0].scale, 1);
    EXPECT_EQ(monitors[0].width, 1280);
    EXPECT_EQ(monitors[0].height, 1024);
    EXPECT_EQ(monitors[0].x, 0);

    // The first second window starts its own page; the next takes the one made ready meanwhile.
    auto main = open_main(component(Counter));
    ASSERT_TRUE(main);
    for (int x : {120, 300}) {
        auto opened = ui::host::open_second(
            {.title = "Choose the area to record", .x = double(x), .y = 90, .width = 400, .height = 260},
            component(Overlay));
        ASSERT_TRUE(opened) << opened.error().text;
        auto& w = **opened;
        ASSERT_TRUE(ui::host::run_until([&] { return ui::host::page_ready(w); }, drive::page_wait));
        EXPECT_TRUE(shows(w, ".seen", "visible at " + std::to_string(x) + ",90"));
        auto at = ui::host::inner_position(w);
        ASSERT_TRUE(at);
        EXPECT_EQ(at->x, x);
        EXPECT_EQ(at->y, 90);
        EXPECT_EQ(ui::host::inner_size(w).x, 400);
        EXPECT_EQ(ui::host::inner_size(w).y, 260);
        EXPECT_FALSE(ui::host::decorated(w));
        EXPECT_FALSE(ui::host::resizable(w));
        EXPECT_TRUE(ui::host::always_on_top(w));
        EXPECT_FALSE(ui::host::always_on_top(*main));
        EXPECT_TRUE(ui::host::transparent(w));
        EXPECT_FALSE(ui::host::transparent(*main));

        ASSERT_TRUE(drive::click(w, "button.done"));
        EXPECT_TRUE(ui::host::run_until([&] { return ui::host::closed(w); }, drive::page_wait));
        EXPECT_FALSE(ui::host::visible(w));
    }
    // The main window goes on.
    ASSERT_TRUE(drive::click(*main, "button.more"));
    EXPECT_TRUE(shows(*main, "button.more", "1"));
}

// Pages whose process ended, as the windows told them.
int pages_ended = 0;

// A page that listens for its process's end, as the area picker does.
Node Watched() {
    auto window = use_context<ui::host::WindowCalls>();
    use_once([&] {
        window.on_page_ended([](const std::string&) { ++pages_ended; });
        return true;
    });
    return div(inline_style("position: fixed; inset: 0; background: #345"), p(cls("page"), "up"));
}

// Opaque full-screen second windows, one after another over a main window, as the area picker
// opens on Wayland: each page comes up drawn and its process lives on. Their page once came from
// the spare made for a see-through window and had its drawing switched: its process crashed in
// its first paint, every other time. Escape closes each, whatever its page does.
TEST(Windows, OpaqueSecondWindowsOpenedOneAfterAnotherEachComeUp) {
    auto main = open_main(component(Counter));
    ASSERT_TRUE(main);
    const auto monitor = ui::host::monitors().at(0);
    pages_ended = 0;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("window " + std::to_string(i + 1));
        auto opened = ui::host::open_second({.title = "Choose the area to record",
                                             .width = double(monitor.width),
                                             .height = double(monitor.height),
                                             .transparent = false,
                                             .cover_monitor = true,
                                             .escape_closes = true},
                                            component(Watched));
        ASSERT_TRUE(opened) << opened.error().text;
        auto& w = **opened;
        ui::host::run_until([&] { return ui::host::page_ready(w) || pages_ended > 0; }, drive::page_wait);
        ASSERT_EQ(pages_ended, 0) << "the page's process ended";
        ASSERT_TRUE(ui::host::page_ready(w));
        EXPECT_TRUE(shows(w, "p.page", "up"));
        // A moment of drawing, where the process died.
        ui::host::run_until([] { return false; }, std::chrono::milliseconds(500));
        EXPECT_EQ(pages_ended, 0) << "the page's process ended";
        ui::host::focus(w);
        ASSERT_TRUE(drive::wait_for(w, "document.hasFocus()"));
        ASSERT_TRUE(drive::press("Escape"));
        EXPECT_TRUE(ui::host::run_until([&] { return ui::host::closed(w); }, drive::page_wait));
    }
    ASSERT_TRUE(drive::click(*main, "button.more"));
    EXPECT_TRUE(shows(*main, "button.more", "1"));
}

TEST(Windows, WebviewKeepsItsStorageInTheDataFolder) {
    test_support::TempFolder dir;
    auto folder = dir / "Tarnwick";
    auto w = open_main(component(Counter), {}, WindowSettings{.title = "Data", .data_folder = folder});
    ASSERT_TRUE(w);
    ASSERT_TRUE(drive::query(*w, "(localStorage.setItem('kept', 'yes'), 1)"));
    // The webview writes its storage in its own time.
    EXPECT_TRUE(ui::host::run_until(
        [&] {
            std::error_code ec;
            return std::filesystem::exists(folder, ec) && !std::filesystem::is_empty(folder, ec);
        }, drive::page_wait))
        << "nothing was written into " << folder;
}
