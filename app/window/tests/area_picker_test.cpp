// The area picker in an in-memory page: the hint, the drawn selection and its size label, the
// answers it sends (an area in global points, or none), when it closes, and the monitor it
// opens over.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "app/window/area_picker.h"
#include "ui/page.h"

using namespace quillora;
using quillora_capture::Area;

namespace {

struct Picker {
    int closed = 0, focused = 0;
    std::optional<ui::host::Point> position = ui::host::Point{0, 0};
    ui::host::Point size{1920, 1080};
    double scale = 1;
    area_picker::Areas areas;
    std::function<void(std::string)> page_ended;  // the one the picker gave its window
    std::unique_ptr<ui::Page> page;

    explicit Picker(std::optional<std::pair<double, double>> origin = std::nullopt,
                    std::shared_ptr<const std::vector<uint8_t>> still = nullptr) {
        ui::host::WindowCalls calls;
        calls.close = [this] { ++closed; };
        calls.focus = [this] { ++focused; };
        calls.visible = [] { return true; };
        calls.minimised = [] { return false; };
        calls.inner_position = [this] { return position; };
        calls.scale_factor = [this] { return scale; };
        calls.inner_size = [this] { return size; };
        calls.on_page_ended = [this](std::function<void(std::string)> f) { page_ended = std::move(f); };
        page = std::make_unique<ui::Page>(
            ui::provide(calls, ui::component(area_picker::Picker, area_picker::PickerProps{areas, origin, still})));
        page->settle();
    }
    ui::Page* operator->() { return page.get(); }
    void drag(double x0, double y0, double x1, double y1) {
        page->mouse_down(".picker", x0, y0);
        page->mouse_move(".picker", (x0 + x1) / 2, (y0 + y1) / 2);
        page->mouse_move(".picker", x1, y1);
        page->mouse_up(".picker", x1, y1);
    }
};

}  // namespace

TEST(AreaPicker, ShowsTheHintAndTakesTheKeyboard) {
    Picker p;
    EXPECT_TRUE(p->html().starts_with("<body><style>html, body { margin: 0; height: 100%; background: transparent;"))
        << p->html().substr(0, 120);
    auto picker = p->find(".picker");
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker.attr("class"), "picker empty");
    EXPECT_EQ(picker.attr("tabindex"), "0");
    EXPECT_EQ(p->text(".picker .hint"), "Drag across the part of the screen to record \u00B7 Esc cancels");
    EXPECT_TRUE(p->focused().has_class("picker"));
    EXPECT_EQ(p.focused, 1);
}

TEST(AreaPicker, SelectionFollowsTheDrag) {
    Picker p;
    p->mouse_down(".picker", 100, 200);
    p->mouse_move(".picker", 223.5, 120.25);
    auto picker = p->find(".picker");
    EXPECT_EQ(picker.attr("class"), "picker");
    EXPECT_FALSE(p->exists(".hint"));
    auto selection = p->find(".picker .selection");
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection.attr("style"), "left: 100px; top: 120.25px; width: 123.5px; height: 79.75px");
    EXPECT_EQ(p->text(".selection .size"), "124 \u00D7 80");
    p->mouse_move(".picker", 112.5, 212);
    EXPECT_EQ(p->text(".selection .size"), "13 \u00D7 12");  // halves away from zero
}

TEST(AreaPicker, TooSmallDragKeepsThePickerOpen) {
    for (auto [w, h] : {std::pair{15.0, 200.0}, std::pair{200.0, 15.0}, std::pair{15.9, 15.9}}) {
        Picker p;
        p.drag(50, 50, 50 + w, 50 + h);
        EXPECT_FALSE(p.areas.try_receive()) << w << " x " << h;
        EXPECT_EQ(p.closed, 0);
        EXPECT_TRUE(p->exists(".picker.empty .hint"));
        // And a second drag is taken.
        p.drag(50, 50, 66, 66);
        auto sent = p.areas.try_receive();
        ASSERT_TRUE(sent && *sent && **sent);
        EXPECT_EQ(***sent, (Area{50, 50, 16, 16}));
    }
}

TEST(AreaPicker, SendsTheAreaInDisplayPixelsAndCloses) {
    struct Case {
        std::string name;
        std::optional<ui::host::Point> position;
        double scale;
        double x0, y0, x1, y1;
        Area area;
    } cases[] = {
        {"forward", ui::host::Point{0, 0}, 1, 10, 20, 330, 260, {10, 20, 320, 240}},
        {"reversed", ui::host::Point{0, 0}, 1, 330, 260, 10, 20, {10, 20, 320, 240}},
        // The page's points become the display's pixels, as the capture counts them.
        {"scale 2", ui::host::Point{2000, 0}, 2, 10, 10, 110, 60, {2020, 20, 200, 100}},
        {"left of the main display", ui::host::Point{-1920, 0}, 1, 100, 100, 300, 300, {-1820, 100, 200, 200}},
        {"position unreadable", std::nullopt, 2, 40, 40, 140, 140, {80, 80, 200, 200}},
    };
    for (const auto& c : cases) {
        Picker p;
        p.position = c.position;
        p.scale = c.scale;
        p.drag(c.x0, c.y0, c.x1, c.y1);
        auto sent = p.areas.try_receive();
        ASSERT_TRUE(sent && *sent && **sent) << c.name;
        EXPECT_EQ(***sent, c.area) << c.name;
        EXPECT_EQ(p.closed, 1) << c.name;
        p.page.reset();
        EXPECT_FALSE(p.areas.try_receive()) << c.name << ": answered twice";
    }
}

// A window over its monitor is placed from the monitor's corner, whatever the window system says
// of its place: GNOME places a window below its top bar, and Wayland tells a window nothing.
TEST(AreaPicker, APickerCoveringItsMonitorAnswersFromTheMonitorsCorner) {
    struct Case {
        std::string name;
        std::pair<double, double> origin;
        std::optional<ui::host::Point> position;
        double scale;
        Area area;
    } cases[] = {
        {"told a place below the top bar", {0, 0}, ui::host::Point{0, 32}, 1, {10, 20, 320, 240}},
        {"told nothing", {1920, 0}, std::nullopt, 1, {1930, 20, 320, 240}},
        {"scale 2", {3840, 0}, ui::host::Point{0, 0}, 2, {3860, 40, 640, 480}},
    };
    for (const auto& c : cases) {
        Picker p(c.origin);
        p.position = c.position;
        p.scale = c.scale;
        p.drag(10, 20, 330, 260);
        auto sent = p.areas.try_receive();
        ASSERT_TRUE(sent && *sent && **sent) << c.name;
        EXPECT_EQ(***sent, c.area) << c.name;
    }
    EXPECT_TRUE(area_picker::window_over({0, 0, 1920, 1080}, true).cover_monitor);
    EXPECT_FALSE(area_picker::window_over({0, 0, 1920, 1080}).cover_monitor);
    // Full screen, the desktop shows a see-through window black: the covering one is opaque.
    EXPECT_FALSE(area_picker::window_over({0, 0, 1920, 1080}, true).transparent);
    EXPECT_TRUE(area_picker::window_over({0, 0, 1920, 1080}).transparent);
}

// Covering its monitor opaque, the picker draws the monitor's picture under its dimming and its
// selection, so the person sees the screen as through a see-through window. The picture reaches
// the page from memory, never through a file others could read or replace.
TEST(AreaPicker, AStillOfTheMonitorLiesUnderThePicker) {
    const auto png = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0, 1, 2});
    Picker p(std::pair{0.0, 0.0}, png);
    const auto still = p->find("img.still");
    ASSERT_TRUE(still);
    EXPECT_EQ(still.attr("src"), "quillora://app/still/screen.png");
    const auto served = p->request("/still/screen.png");
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, std::string(png->begin(), png->end()));
    EXPECT_TRUE(std::ranges::count(served.headers, std::pair<std::string, std::string>{"Content-Type", "image/png"}));
    EXPECT_LT(p->html().find("class=\"still\""), p->html().find("class=\"picker")) << "drawn first, under the picker";
    p.drag(10, 20, 330, 260);
    auto sent = p.areas.try_receive();
    ASSERT_TRUE(sent && *sent && **sent);
    EXPECT_EQ(***sent, (Area{10, 20, 320, 240}));
    Picker bare;
    EXPECT_FALSE(bare->exists("img.still")) << "none without a still";
    EXPECT_EQ(bare->request("/still/screen.png").status, 404);
}

// A page whose process ended shows nothing and takes no key: the picker closes at once and says
// why, once, whatever comes after.
TEST(AreaPicker, APageThatEndsClosesThePickerWithAMessage) {
    for (bool dragging : {false, true}) {
        Picker p;
        if (dragging) p->mouse_down(".picker", 10, 10);
        ASSERT_TRUE(p.page_ended) << "the picker listens for its page's end";
        p.page_ended("it crashed");
        EXPECT_EQ(p.closed, 1);
        auto sent = p.areas.try_receive();
        ASSERT_TRUE(sent);
        ASSERT_FALSE(*sent) << "an answer in words, not an area";
        EXPECT_EQ(sent->error().text, "The area picker closed: its page stopped working (it crashed).");
        p.page.reset();
        EXPECT_FALSE(p.areas.try_receive()) << "answered twice";
    }
}

TEST(AreaPicker, EscapeOrGoingAwaySendsNone) {
    {
        Picker p;
        p->press("Escape");
        auto sent = p.areas.try_receive();
        ASSERT_TRUE(sent && *sent);
        EXPECT_FALSE(**sent);
        EXPECT_EQ(p.closed, 1);
        p->press(".picker", "a");  // other keys do nothing
        EXPECT_EQ(p.closed, 1);
        p.page.reset();
        EXPECT_FALSE(p.areas.try_receive());
    }
    {
        // Closed by the window manager: nothing was chosen, and the root view must hear it.
        Picker p;
        p->mouse_down(".picker", 10, 10);
        p.page.reset();
        auto sent = p.areas.try_receive();
        ASSERT_TRUE(sent && *sent);
        EXPECT_FALSE(**sent);
    }
}

TEST(AreaPicker, OpensOverTheMonitorUnderThePointer) {
    using ui::host::Monitor;
    // One desktop scale for every monitor, as X11 has; positions in points, sizes in pixels.
    std::vector<Monitor> monitors{
        {"left", 2, 1920, 1080, -960, 0, false},
        {"main", 2, 2880, 1800, 0, 0, true},
        {"odd", 2, 1920, 1200, 1440.4, 0, false},
    };
    struct Case {
        std::string name;
        std::optional<std::pair<double, double>> pointer;  // in pixels
        area_picker::Frame frame;
    } cases[] = {
        {"left monitor", std::pair{-100.0, 500.0}, {-960, 0, 960, 540}},
        {"main monitor", std::pair{0.0, 0.0}, {0, 0, 1440, 900}},
        // 2000 points would be on the right monitor; 2000 pixels are on the main one.
        {"pixels, not points", std::pair{2000.0, 1000.0}, {0, 0, 1440, 900}},
        // 1440.4 points at 2 are 2880.8 pixels, rounded to 2881: the frame starts at 1440.5.
        {"rounded origin", std::pair{2881.0, 10.0}, {1440.5, 0, 960, 600}},
        {"between the frames: the primary", std::pair{2880.5, 10.0}, {0, 0, 1440, 900}},
        {"below every monitor: the primary", std::pair{100.0, 5000.0}, {0, 0, 1440, 900}},
        {"no pointer: the primary", std::nullopt, {0, 0, 1440, 900}},
    };
    for (const auto& c : cases) {
        auto frame = area_picker::monitor_under(c.pointer, monitors);
        ASSERT_TRUE(frame) << c.name;
        EXPECT_NEAR(frame->x, c.frame.x, 0.001) << c.name;
        EXPECT_EQ(frame->y, c.frame.y) << c.name;
        EXPECT_EQ(frame->width, c.frame.width) << c.name;
        EXPECT_EQ(frame->height, c.frame.height) << c.name;
    }
    EXPECT_FALSE(area_picker::monitor_under(std::pair{0.0, 0.0}, {}));
    // Without a primary, the first.
    auto first = area_picker::monitor_under(std::nullopt, {monitors[0]});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->x, -960);

    auto settings = area_picker::window_over({-1920, 0, 1920, 1080});
    EXPECT_EQ(settings.title, "Choose the area to record");
    EXPECT_EQ(settings.x, -1920);
    EXPECT_EQ(settings.width, 1920);
    EXPECT_EQ(settings.height, 1080);
    EXPECT_FALSE(settings.resizable);
    EXPECT_FALSE(settings.decorated);
    EXPECT_TRUE(settings.transparent);
    EXPECT_TRUE(settings.always_on_top);
    EXPECT_TRUE(settings.escape_closes) << "Escape closes it even when its page can't hear keys";
}
