#pragma once
// The preview track: the scene's geometry for every frame of the take, tabulated once, which the
// preview player only looks up and interpolates.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "render/scene.h"

namespace quillora_render {

// Numbers per frame: viewport x, y, size; cursor x, y, height, opacity; ring x, y, radius, opacity.
inline constexpr size_t track_stride = 11;

// Fields in the order of their JSON keys.
struct Track {
    double fps = 0;
    uint32_t width = 0, height = 0;
    Rect content;
    float radius = 0;
    std::optional<Shadow> shadow;
    std::vector<std::pair<double, double>> skips;  // hidden recording time
    double speed = 1;
    double duration = 0;  // of the output video
    float ripple_stroke = 0.14f;  // the ring's stroke width as a fraction of its radius
    std::vector<float> frames;    // track_stride numbers per frame; absent cursor or ring are zeros
};

// Compact JSON, keys in the record's order.
std::string to_json(const Track& track);

}  // namespace quillora_render
