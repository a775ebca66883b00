/*
 * Builds the texts that filter graphs and messages need, each function working from its arguments
 * alone.
 */
#include "export/sound/sound_text.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "base/numbers.h"
#include "base/text.h"
#include "export/common/paths.h"

namespace quillora_export::sound {

std::string fixed(double value, int decimals) {
    char buf[512];
    // The return value is the full length without the closing null, even when the text was cut
    // off, so 511 characters is the longest result that fits.
    int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
    // Huge values need more room than the buffer offers.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), "%.*f", decimals, value);
    // Drops the extra byte that held snprintf's closing null.
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string milliseconds(double seconds) {
    return std::to_string(base::num::saturate<int64_t>(base::num::round_half_away(seconds * 1000)));
}

std::string error_text(std::string_view output) {
    std::string valid = paths::text_of(std::filesystem::path(std::string(output)));
    return std::string(base::text::trim(valid));
}

}  // namespace quillora_export::sound
