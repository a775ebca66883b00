#pragma once
// The style panel's edits of the take's look, and its fixed lists of choices. Option buttons,
// switches and the picture are one whole edit per click; sliders edit live while dragged.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/editor/model/doc.h"
#include "base/result.h"
#include "ui/signal.h"

namespace quillora::editor::style {

using quillora_core::project::Aspect;
using quillora_core::project::Style;

struct Shape {
    std::string_view text;
    Aspect aspect;
};
inline constexpr std::array<Shape, 4> shapes{{
    {"Screen", Aspect::Source},
    {"16:9", Aspect::Landscape16x9},
    {"9:16", Aspect::Portrait9x16},
    {"1:1", Aspect::Square},
}};

struct Pair {
    std::string_view top, bottom;
};
// The first is the default style's.
inline constexpr std::array<Pair, 4> gradients{{
    {"#4f46e5", "#db2777"},
    {"#0ea5e9", "#22c55e"},
    {"#f59e0b", "#ef4444"},
    {"#1e293b", "#475569"},
}};
inline constexpr std::array<std::string_view, 2> colors{"#f4f4f5", "#18181b"};

// Whether a choice shows as chosen ("on"): texts compare byte for byte.
bool shape_on(const Style& style, Aspect aspect);
bool gradient_on(const Style& style, const Pair& pair);
bool color_on(const Style& style, std::string_view color);
// "linear-gradient(to bottom, {top}, {bottom})", a gradient swatch's inline background.
std::string swatch_gradient(const Pair& pair);

// Whole edits (live, then settle).
void set_shape(const Doc& doc, Aspect aspect);
void set_gradient(const Doc& doc, const Pair& pair);
void set_color(const Doc& doc, std::string_view color);
void set_shadow(const Doc& doc, bool on);
void set_click_effect(const Doc& doc, bool on);
void set_hide_idle_cursor(const Doc& doc, bool on);
// The first chosen file copied in as "background-…" and made the background; a failed copy
// goes to the message line as "Can't use that picture: {}". No files: nothing.
void choose_picture(const Doc& doc, const std::filesystem::path& folder, const std::vector<std::string>& files);
// The same with the copy on the blocking pool while `busy` is set (the panel's way).
void choose_picture_in_background(const Doc& doc, const std::filesystem::path& folder,
                                  const std::vector<std::string>& files, const ui::Signal<bool>& busy);
// The edit once the picture is copied in, or the message when the copy failed.
void picture_chosen(const Doc& doc, const base::Result<std::string>& adopted);

// Slider inputs (live; the slider's release settles).
void padding(const Doc& doc, double value);
void corners(const Doc& doc, double value);
void cursor_size(const Doc& doc, double value);
void cursor_smoothing(const Doc& doc, double value);

}  // namespace quillora::editor::style
