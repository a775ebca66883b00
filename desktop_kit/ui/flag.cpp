/*
 * Draws the region flags as lists of SVG shapes in a space 30 wide and 20 high, with y growing
 * downward. RegionFlag picks a list by region id and wraps it in the svg; each list begins with
 * its background, because later shapes are painted over earlier ones. The hook at the end supplies
 * the request that asks for the closed regions.
 */
#include "desktop_kit/ui/flag.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "desktop_kit/services/region.h"
#include "desktop_kit/ui/closed_regions.h"
#include "ui/hooks.h"
#include "ui/html.h"

namespace desktop_kit::ui::flag {

using ::ui::attr;
using ::ui::element;
using ::ui::Node;
using ::ui::number;

namespace {

// Ten corners around the origin, tips at radius 1 and notches at about 0.4, so a scale factor is
// also the star's radius.
constexpr const char* STAR = "0,-1 0.24,-0.32 0.95,-0.31 0.38,0.12 0.59,0.81 0,0.4 -0.59,0.81 -0.38,0.12 -0.95,-0.31 -0.24,-0.32";

Node rect(double y, double width, double height, const char* fill) {
    return element("rect", attr("y", number(y)), attr("width", number(width)), attr("height", number(height)),
                   attr("fill", fill));
}

Node field(const char* fill) {
    return element("rect", attr("width", "30"), attr("height", "20"), attr("fill", fill));
}

std::vector<Node> europe() {
    std::vector<Node> shapes{field("#003399")};
    for (int i = 0; i < 12; ++i) {
        // A product and then a sum, in double precision: the first star stands straight above
        // the centre and the others follow clockwise.
        double a = (i * std::numbers::pi) / 6;
        // For i = 3 the angle is a quarter turn, giving x = 21 and y = 10: the three o'clock
        // place.
        double x = 15 + 6 * std::sin(a);
        double y = 10 - 6 * std::cos(a);
        shapes.push_back(element("circle", attr("cx", number(x)), attr("cy", number(y)), attr("r", "0.9"),
                                 attr("fill", "#FFCC00")));
    }
    return shapes;
}

std::vector<Node> usa() {
    std::vector<Node> shapes{field("#fff")};
    // Each stripe's top is computed from the whole product so the last one ends at exactly 20.
    for (int i = 0; i < 7; ++i) shapes.push_back(rect((i * 40.0) / 13.0, 30, 20.0 / 13.0, "#B22234"));
    // 140/13 is seven stripe heights, so the lower edge meets the bottom of the stripe at i = 3
    // (120/13 + 20/13). It is added last to cover the stripes.
    shapes.push_back(element("rect", attr("width", "12"), attr("height", number(140.0 / 13.0)), attr("fill", "#3C3B6E")));
    return shapes;
}

Node star(std::string transform) {
    return element("polygon", attr("points", STAR), attr("fill", "#FFFF00"), attr("transform", std::move(transform)));
}

std::vector<Node> china() {
    // The scale applies before the shift, so the large star's top tip lands at (5, 2).
    std::vector<Node> shapes{field("#EE1C25"), star("translate(5 5) scale(3)")};
    for (auto [x, y] : {std::pair{10, 2}, {12, 4}, {12, 7}, {10, 9}})
        shapes.push_back(star("translate(" + std::to_string(x) + " " + std::to_string(y) + ")"));
    return shapes;
}

}  // namespace

Node RegionFlag(const RegionFlagProps& props) {
    std::vector<Node> shapes;
    if (props.region == "europe")
        shapes = europe();
    else if (props.region == "usa")
        shapes = usa();
    else if (props.region == "china")
        shapes = china();
    else
        shapes.push_back(field("#888"));
    return ::ui::svg(attr("class", "kit-flag"), attr("viewBox", "0 0 30 20"), attr("aria-hidden", "true"),
                     std::move(shapes));
}

::ui::Signal<std::vector<std::string>> use_closed_regions() {
    // The argument selects the overload that takes the request, so this does not call itself.
    return use_closed_regions([] { return region::fetch_closed(); });
}

}  // namespace desktop_kit::ui::flag
