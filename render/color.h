#pragma once
// Colour texts as the project document writes them, such as "#18181b" or "#f80".
#include <string_view>

namespace quillora_render::compose {

// Channels as fractions 0..1, not premultiplied.
struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;
    bool operator==(const Rgba&) const = default;
};

// Never fails: a text that is not a colour paints black.
Rgba parse_color(std::string_view text);

}  // namespace quillora_render::compose
