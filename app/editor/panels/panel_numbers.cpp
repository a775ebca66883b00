/*
 * Sends each slider text through `fixed`, which adds no unit of its own.
 */
#include "app/editor/panels/panel_numbers.h"

#include <cstdio>

namespace quillora::editor::panels {

std::string fixed(double v, int decimals) {
    char text[64];
    // `snprintf` stops at the buffer's size, so a very long number is cut to 63 characters.
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

std::string seconds_text(double seconds) { return fixed(seconds, 2) + " s"; }
std::string factor_text(float scale) { return fixed(scale, 1) + "\u00D7"; }
std::string percent_text(float fraction) { return fixed(fraction * 100.0f, 0) + "%"; }

}  // namespace quillora::editor::panels
