#include "app/editor/model/style_edits.h"

#include "app/editor/model/adopt_file.h"

namespace quillora::editor::style {

namespace pr = quillora_core::project;

bool shape_on(const Style& style, Aspect aspect) { return style.aspect == aspect; }

bool gradient_on(const Style& style, const Pair& pair) {
    auto* g = std::get_if<pr::Gradient>(&style.background);
    return g && g->top == pair.top && g->bottom == pair.bottom;
}

bool color_on(const Style& style, std::string_view color) {
    auto* c = std::get_if<pr::Color>(&style.background);
    return c && c->color == color;
}

std::string swatch_gradient(const Pair& pair) {
    return "linear-gradient(to bottom, " + std::string(pair.top) + ", " + std::string(pair.bottom) + ")";
}

void set_shape(const Doc& doc, Aspect aspect) {
    doc.change([&](Project& p) { p.style.aspect = aspect; });
}

void set_gradient(const Doc& doc, const Pair& pair) {
    doc.change([&](Project& p) { p.style.background = pr::Gradient{std::string(pair.top), std::string(pair.bottom)}; });
}

void set_color(const Doc& doc, std::string_view color) {
    doc.change([&](Project& p) { p.style.background = pr::Color{std::string(color)}; });
}

void set_shadow(const Doc& doc, bool on) {
    doc.change([&](Project& p) { p.style.shadow = on; });
}

void set_click_effect(const Doc& doc, bool on) {
    doc.change([&](Project& p) { p.style.click_effect = on; });
}

void set_hide_idle_cursor(const Doc& doc, bool on) {
    doc.change([&](Project& p) { p.style.hide_idle_cursor = on; });
}

void picture_chosen(const Doc& doc, const base::Result<std::string>& adopted) {
    if (!adopted) {
        doc.error.set("Can't use that picture: " + adopted.error().text);
        return;
    }
    doc.change([&](Project& p) { p.style.background = pr::Image{*adopted}; });
}

void choose_picture(const Doc& doc, const std::filesystem::path& folder, const std::vector<std::string>& files) {
    if (files.empty()) return;
    picture_chosen(doc, adopt_file(folder, files.front(), "background"));
}

void choose_picture_in_background(const Doc& doc, const std::filesystem::path& folder,
                                  const std::vector<std::string>& files, const ui::Signal<bool>& busy) {
    if (files.empty()) return;
    adopt_file_in_background(folder, files.front(), "background", busy,
                             [doc](base::Result<std::string> adopted) { picture_chosen(doc, adopted); });
}

void padding(const Doc& doc, double value) {
    doc.live([&](Project& p) { p.style.padding = static_cast<float>(value); });
}

void corners(const Doc& doc, double value) {
    doc.live([&](Project& p) { p.style.radius = static_cast<float>(value); });
}

void cursor_size(const Doc& doc, double value) {
    doc.live([&](Project& p) { p.style.cursor_scale = static_cast<float>(value); });
}

void cursor_smoothing(const Doc& doc, double value) {
    doc.live([&](Project& p) { p.style.cursor_smoothing = value; });
}

}  // namespace quillora::editor::style
