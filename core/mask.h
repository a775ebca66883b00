#pragma once
// Hidden areas of a take: a rectangle covered for a span of recording time.
#include <cstddef>

namespace quillora_core::mask {

enum class Cover { Solid, Blur };

struct Mask {
    double start = 0;
    double end = 0;
    float x = 0;  // top-left corner and size, fractions of the recorded area
    float y = 0;
    float w = 0;
    float h = 0;
    Cover cover = Cover::Solid;

    // A hidden area with the rectangle and the span fitted as `set_rect` and `set_bounds` do.
    static Mask create(float x, float y, float w, float h, Cover cover, double start, double end, double duration);
    // Moves and resizes: sides between 0.005 and 1, the rectangle inside the recorded area.
    void set_rect(float x, float y, float w, float h);
    // Retimes within 0 … duration, at least 0.1 s long when the recording is.
    void set_bounds(double start, double end, double duration);

    bool operator==(const Mask&) const = default;
};

// Limits every hidden area keeps.
inline constexpr float min_side = 0.005f;
inline constexpr double min_length = 0.1;

// The most hidden areas an edit may leave in a take: one on every frame of two hours at 60 frames
// a second. The editor draws only the areas near the playhead, so this guards the document's
// size, not the screen.
inline constexpr size_t max_count = 432'000;

}  // namespace quillora_core::mask
