#pragma once
// Hidden areas of a take: a rectangle covered for a span of recording time.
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
    bool operator==(const Mask&) const = default;
};

}  // namespace quillora_core::mask
