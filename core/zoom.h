#pragma once
// Camera zooms of a take, stored in recording time.
namespace quillora_core::zoom {

struct Zoom {
    double start = 0;
    double end = 0;
    float scale = 1;  // magnification at the zoom's peak, 1 or more
    float x = 0;      // focus point, fractions of the recorded area
    float y = 0;
    bool operator==(const Zoom&) const = default;
};

}  // namespace quillora_core::zoom
