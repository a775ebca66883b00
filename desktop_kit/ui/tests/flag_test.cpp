// Region flags as the page holds them: exact markup in the SVG namespace, numbers written in
// their shortest form.
#include "desktop_kit/ui/flag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ui/page.h"
#include "ui/ui.h"

using desktop_kit::ui::flag::RegionFlag;
using ::ui::component;
using ::ui::Page;

namespace {

// Compares RegionFlag's markup, character by character, with strings put together from small shape
// helpers, then walks the page's nodes to check their namespace. The helpers write attributes in a
// fixed order, so a reordering in the component breaks the match as surely as a changed number.
constexpr const char* OPEN = R"(<svg class="kit-flag" viewBox="0 0 30 20" aria-hidden="true">)";
constexpr const char* STAR =
    "0,-1 0.24,-0.32 0.95,-0.31 0.38,0.12 0.59,0.81 0,0.4 -0.59,0.81 -0.38,0.12 -0.95,-0.31 -0.24,-0.32";

// The height is 20/13, one of thirteen equal bands. y comes as text, so the expected digits are
// pinned and not computed.
std::string stripe(const char* y) {
    return std::string(R"(<rect y=")") + y + R"(" width="30" height="1.5384615384615385" fill="#B22234"></rect>)";
}

// Each star has the same points; only the transform places and sizes it.
std::string star(const char* transform) {
    return std::string(R"(<polygon points=")") + STAR + R"(" fill="#FFFF00" transform=")" + transform + R"("></polygon>)";
}

std::string circle(const std::string& cx, const std::string& cy) {
    return R"(<circle cx=")" + cx + R"(" cy=")" + cy + R"(" r="0.9" fill="#FFCC00"></circle>)";
}

// Every element of the page is in the SVG namespace.
bool all_svg(const Page& page, ::ui::NodeId id) {
    const ::ui::PageNode* n = page.node(id);
    // A missing node counts as a failure, as does a node outside the namespace.
    if (!n || !n->svg) return false;
    for (auto child : n->children)
        if (!all_svg(page, child)) return false;
    return true;
}

}  // namespace

TEST(RegionFlag, DrawsTheThreeFlagsExactly) {
    // The seven stripes start at multiples of 40/13, from 0 to 240/13 = 18.46, and the white base
    // shows between them. The blue field is seven bands high, 140/13 = 10.77.
    std::string usa = std::string(OPEN) + R"(<rect width="30" height="20" fill="#fff"></rect>)" + stripe("0") +
                      stripe("3.076923076923077") + stripe("6.153846153846154") + stripe("9.23076923076923") +
                      stripe("12.307692307692308") + stripe("15.384615384615385") + stripe("18.46153846153846") +
                      R"(<rect width="12" height="10.76923076923077" fill="#3C3B6E"></rect></svg>)";
    std::string china = std::string(OPEN) + R"(<rect width="30" height="20" fill="#EE1C25"></rect>)" +
                        star("translate(5 5) scale(3)") + star("translate(10 2)") + star("translate(12 4)") +
                        star("translate(12 7)") + star("translate(10 9)") + "</svg>";
    std::string europe = std::string(OPEN) + R"(<rect width="30" height="20" fill="#003399"></rect>)";
    for (int i = 0; i < 12; ++i) {
        // Steps of 30 degrees clockwise from the top: i = 3 gives x = 15 + 6 = 21 and y = 10.
        double a = (i * std::numbers::pi) / 6;
        // The top and right circles are literals, so two positions are pinned without the formula.
        if (i == 0)
            europe += circle("15", "4");
        else if (i == 3)
            europe += circle("21", "10");
        else
            europe += circle(::ui::number(15 + 6 * std::sin(a)), ::ui::number(10 - 6 * std::cos(a)));
    }
    europe += "</svg>";
    std::string grey = std::string(OPEN) + R"(<rect width="30" height="20" fill="#888"></rect></svg>)";

    struct Case {
        const char* region;
        const std::string& markup;
    } cases[] = {{"usa", usa}, {"china", china}, {"europe", europe}, {"Europe", grey}, {" europe", grey}, {"", grey}};
    // Names match exactly: a capital letter, a leading space or an empty name gives the grey flag.
    for (const auto& c : cases) {
        Page page(component(RegionFlag, {c.region}));
        EXPECT_EQ(page.html("svg"), c.markup) << '"' << c.region << '"';
        EXPECT_TRUE(all_svg(page, page.find("svg").id)) << c.region;
    }
}
