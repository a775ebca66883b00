/*
 * Validates text by decoding it with ICU one code point at a time, stopping at the first
 * ill-formed sequence.
 */
#include "desktop_kit/foundation/utf8.h"

#include <cstdint>
#include <unicode/utf8.h>

namespace desktop_kit::utf8 {

bool valid(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto n = static_cast<int32_t>(bytes.size());
    // The ICU macro is given int32_t offsets here, so longer input is refused before any decoding.
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) return false;
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        // Moves i past the sequence and leaves c negative when it is ill-formed.
        U8_NEXT(s, i, n, c);
        if (c < 0) return false;
    }
    return true;
}

}  // namespace desktop_kit::utf8
