// Reading the colours of the window's pictures, for the window tests.
#include "ui/host/testing/drive.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace ui::host::testing {

Colour Picture::at(int x, int y) const {
    size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

Colour dominant_colour(const Picture& picture, Area area) {
    const int left = std::max(0, area.x), top = std::max(0, area.y);
    const int right = std::min(picture.width, area.x + area.width), bottom = std::min(picture.height, area.y + area.height);
    std::unordered_map<uint32_t, int> counts;
    uint32_t best = 0;
    int most = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const Colour c = picture.at(x, y);
            const uint32_t key = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
            if (int n = ++counts[key]; n > most) {
                most = n;
                best = key;
            }
        }
    return {uint8_t(best >> 16), uint8_t(best >> 8), uint8_t(best)};
}

base::Result<Area> area_of(Window& w, const std::string& selector) {
    nlohmann::json sel = selector;
    auto box = TRY(query(w, "(() => { const e = document.querySelector(" + sel.dump() +
                                "); if (!e) return null; const r = e.getBoundingClientRect();"
                                " return [r.left, r.top, r.right, r.bottom]; })()"));
    if (!box.is_array()) return base::fail("Nothing in the page matches " + selector + ".");
    // Whole pixels inside the box: a partly covered edge pixel is a blend with what lies around.
    const double scale = scale_factor(w);
    const int left = static_cast<int>(std::ceil(box[0].get<double>() * scale));
    const int top = static_cast<int>(std::ceil(box[1].get<double>() * scale));
    const int right = static_cast<int>(std::floor(box[2].get<double>() * scale));
    const int bottom = static_cast<int>(std::floor(box[3].get<double>() * scale));
    return Area{left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

std::string text_of(Colour c) {
    return "rgb(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
}

base::Result<Picture> screenshot_until(Window& w, const std::filesystem::path& png,
                                       const std::function<bool(const Picture&)>& shows, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    auto shot = screenshot(w, png);
    while ((!shot || !shows(*shot)) && std::chrono::steady_clock::now() < end) {
        run_until([] { return false; }, std::chrono::milliseconds(100));
        shot = screenshot(w, png);
    }
    return shot;
}

base::Result<Picture> screenshot_showing(Window& w, const std::filesystem::path& png, const std::string& selector,
                                         Colour colour, std::chrono::milliseconds limit) {
    std::string seen = "nothing";
    bool shown = false;
    // The verdict on the last picture is kept, never asked again: a growing element (a progress
    // bar) may since cover what that picture showed before it grew.
    auto shows = [&](const Picture& p) {
        // Asked each time: the element may still be moving into place.
        auto area = area_of(w, selector);
        if (!area) {
            seen = area.error().text;
            return shown = false;
        }
        const Colour c = dominant_colour(p, *area);
        seen = text_of(c);
        return shown = c == colour;
    };
    auto shot = TRY(screenshot_until(w, png, shows, limit));
    if (!shown)
        return base::fail(png.filename().string() + ": " + selector + " shows " + seen + ", not " + text_of(colour) + ".");
    return shot;
}

}  // namespace ui::host::testing
