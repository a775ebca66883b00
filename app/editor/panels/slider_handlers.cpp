/*
 * Turns the text of a slider's input event into a number for the live edit.
 */
#include "app/editor/panels/slider_handlers.h"

#include <charconv>
#include <cmath>

namespace quillora::editor::panels {

std::optional<double> slider_value(std::string_view text) {
    double v = 0;
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, v);
    // The pointer test refuses trailing text, as in "5px"; `isfinite` refuses "inf" and "nan",
    // which `from_chars` accepts.
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v)) return std::nullopt;
    return v;
}

void slider_input(std::string_view text, const ui::Callback<void(double)>& oninput) {
    if (auto v = slider_value(text)) oninput(*v);
}

void slider_change(const Doc& doc) { doc.settle(); }

}  // namespace quillora::editor::panels
