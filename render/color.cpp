/*
 * Turns three- or six-digit hex colour texts, in either letter case and with or without leading
 * '#', into opaque colours.
 */
#include "render/color.h"

#include <optional>

namespace quillora_render::compose {
namespace {

std::optional<int> hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

}  // namespace

Rgba parse_color(std::string_view text) {
    while (text.starts_with('#')) text.remove_prefix(1);
    if (text.size() != 3 && text.size() != 6) return {};
    int digits[6];
    for (size_t i = 0; i < text.size(); ++i) {
        auto d = hex_digit(text[i]);
        if (!d) return {};
        digits[i] = *d;
    }
    auto channel = [&](int i) {
        // Times 17 is the same as writing the digit twice: 8 gives 136, which is 0x88, and f gives
        // 255, so "f80" equals "ff8800".
        if (text.size() == 3) return digits[i] * 17 / 255.0;
        return (digits[2 * i] * 16 + digits[2 * i + 1]) / 255.0;
    };
    return {channel(0), channel(1), channel(2), 1};
}

}  // namespace quillora_render::compose
