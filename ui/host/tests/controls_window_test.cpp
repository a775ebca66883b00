// Drop-down lists in a real window take the page's colours: a dark page's list is dark with
// light text and a light arrow, a light one's light with a dark arrow, whatever the system's
// look (light under Xvfb).
#include "window_fixture.h"

#include <array>
#include <filesystem>

using namespace ui;
using namespace window_test;
namespace drive = ui::host::testing;

namespace {

const char* const page_css =
    "body { margin: 0; background: rgb(24, 24, 27); color: rgb(244, 244, 245); font: 13px sans-serif; }\n"
    ".pane { padding: 20px; }\n"
    ".pane.light { background: rgb(250, 250, 250); color: rgb(24, 24, 27); }\n"
    "select { width: 260px; height: 28px; padding: 0 8px; border: 1px solid rgb(63, 63, 70); border-radius: 6px;"
    " background: rgb(39, 39, 42); color: inherit; font: inherit; }\n"
    ".light select { background: rgb(255, 255, 255); border-color: rgb(212, 212, 216); }";

Node Lists() {
    auto list = [](const char* id) {
        return select(ui::id(id), option(value("a"), "Recordings, pictures, ideas"), option(value("b"), "Everything"));
    };
    return div(style(page_css), div(cls("pane"), list("dark")), div(cls("pane light"), list("light")));
}

struct Box {
    int left, top, right, bottom;
};

Box box_of(ui::host::Window& w, const std::string& id) {
    auto v = drive::query(w, "(() => { const r = document.getElementById('" + id +
                                 "').getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]"
                                 ".map(Math.round); })()");
    if (!v || !v->is_array()) return {};
    return {(*v)[0].get<int>(), (*v)[1].get<int>(), (*v)[2].get<int>(), (*v)[3].get<int>()};
}

int brightness(std::array<uint8_t, 3> c) { return (c[0] + c[1] + c[2]) / 3; }

// The darkest and the brightest pixel where the arrow goes, 6 to 18 px from the right edge.
std::pair<int, int> arrow_range(const drive::Picture& shot, const Box& b) {
    int low = 255, high = 0;
    const int middle = (b.top + b.bottom) / 2;
    for (int x = b.right - 18; x < b.right - 6; ++x)
        for (int y = middle - 4; y <= middle + 4; ++y) {
            int v = brightness(shot.at(x, y));
            low = std::min(low, v);
            high = std::max(high, v);
        }
    return {low, high};
}

}  // namespace

TEST(ControlsWindow, DropDownListsFollowThePageStylesheet) {
    auto w = open_main(component(Lists), {}, {.title = "Lists", .width = 400, .height = 200, .background = {24, 24, 27}});
    ASSERT_TRUE(w);
    ASSERT_TRUE(drive::wait_for(*w, "!!document.getElementById('light')"));
    const Box dark = box_of(*w, "dark"), light = box_of(*w, "light");
    auto dark_area = drive::area_of(*w, "#dark"), light_area = drive::area_of(*w, "#light");
    ASSERT_TRUE(dark_area && light_area);
    const drive::Colour dark_bg{39, 39, 42}, light_bg{255, 255, 255};
    // Shoot until the frame with both lists has reached the screen.
    auto shot = drive::screenshot_until(*w, std::filesystem::current_path() / "controls_window.png", [&](const drive::Picture& p) {
        return drive::dominant_colour(p, *dark_area) == dark_bg && drive::dominant_colour(p, *light_area) == light_bg;
    });
    ASSERT_TRUE(shot) << shot.error().text;
    EXPECT_EQ(drive::text_of(drive::dominant_colour(*shot, *dark_area)), drive::text_of(dark_bg));
    EXPECT_EQ(drive::text_of(drive::dominant_colour(*shot, *light_area)), drive::text_of(light_bg));
    // The arrow in the text colour: light on the dark list, dark on the light one.
    auto [dark_low, dark_high] = arrow_range(*shot, dark);
    EXPECT_EQ(dark_low, brightness(dark_bg));
    EXPECT_GT(dark_high, 180);
    auto [light_low, light_high] = arrow_range(*shot, light);
    EXPECT_EQ(light_high, 255);
    EXPECT_LT(light_low, 80);
    ui::host::close(*w);
}
