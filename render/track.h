#pragma once
// The preview track: the scene's geometry for every frame of the take, tabulated once, which the
// preview player only looks up and interpolates.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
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

// The frames a recording of `duration` seconds has at `fps` (one per step and one more), refused
// as Scene::track refuses them.
base::Result<size_t> frame_count(double duration, double fps);

// A frame's track_stride numbers into `out`.
void write_frame(float* out, const Frame& frame);

// The track's members other than its frames, its own frames' numbers left empty.
Track track_header(const Scene& scene, uint32_t width, uint32_t height, double fps);

// Frames' numbers (whole frames) as the track's JSON writes them, separated by commas.
void append_frames(std::string& out, const float* numbers, size_t count);

// Compact JSON, keys in the record's order.
std::string to_json(const Track& track);

}  // namespace quillora_render
