#pragma once
// The redrawn cursor's arrow, in cursor units: a box 20 wide and 28 high, y downwards, the tip
// at (1, 1). The export draws it and the editor's preview shows the same outline.
#include <array>
#include <string>

namespace quillora_render::compose {

struct Point {
    float x = 0, y = 0;
};

inline constexpr float cursor_box_height = 28;

inline constexpr std::array<Point, 7> cursor_outline{{
    {1, 1}, {1, 22}, {6.5f, 16.8f}, {10.2f, 25.6f}, {13.6f, 24.1f}, {9.9f, 15.4f}, {17, 15.4f},
}};

// The outline as SVG path text: "M1 1 L1 22 … Z".
std::string cursor_svg_path();

}  // namespace quillora_render::compose
