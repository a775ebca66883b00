/*
 * Clamps a time to 0 or more, drops the fraction and splits it by 60: 125.9 gives "2:05".
 */
#include "app/editor/panels/clock_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "base/numbers.h"

namespace quillora::editor {

std::string minutes_clock(double seconds) {
    // Written as a negation so that NaN, which fails every comparison, also becomes 0.
    if (!(seconds > 0)) seconds = 0;
    const auto whole = base::num::saturate<uint64_t>(std::floor(seconds));
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(whole / 60),
                  static_cast<unsigned long long>(whole % 60));
    return text;
}

}  // namespace quillora::editor
