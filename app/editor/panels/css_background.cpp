/*
 * Picks the CSS form by the kind of background, passing each colour through `shown` first.
 */
#include "app/editor/panels/css_background.h"

#include <algorithm>

namespace quillora::editor {

namespace pr = quillora_core::project;

namespace {

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string shown(const std::string& colour) { return export_colour(colour) ? colour : "#000000"; }

}  // namespace

bool export_colour(std::string_view colour) {
    // The sizes count the "#", so "#fff" passes and "#ffff" doesn't. Testing them first also means
    // `front()` never meets an empty text.
    if (colour.size() != 4 && colour.size() != 7) return false;
    return colour.front() == '#' && std::all_of(colour.begin() + 1, colour.end(), hex_digit);
}

std::string css_background(const pr::Background& background, const std::optional<std::string>& picture_url) {
    if (const auto* c = std::get_if<pr::Color>(&background)) return shown(c->color);
    if (const auto* g = std::get_if<pr::Gradient>(&background))
        return "linear-gradient(to bottom, " + shown(g->top) + ", " + shown(g->bottom) + ")";
    // Neither a colour nor a gradient, so it is drawn as a picture.
    if (!picture_url) return "#18181b";
    return "url(\"" + *picture_url + "\") center / cover no-repeat, #18181b";
}

}  // namespace quillora::editor
