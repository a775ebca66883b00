#pragma once
// The part of the recording the output's camera shows at a recording time.
#include <vector>

#include "core/zoom.h"

namespace quillora_core::camera {

// Top-left corner and size as fractions of the recorded area; w equals h, so the visible part
// keeps the recording's shape. The whole recording is (0, 0, 1, 1).
struct Viewport {
    float x = 0;
    float y = 0;
    float w = 1;
    float h = 1;
    bool operator==(const Viewport&) const = default;
};

// The camera at recording time t over a zoom list kept ascending and without overlaps: it eases
// towards the zoom's focus over the first 0.6 s of a zoom (half of a shorter one), holds, and
// eases back out. Always inside the recording: a stored scale below 1 counts as 1, and a zoom
// whose end is not after its start is passed over.
Viewport viewport_at(const std::vector<zoom::Zoom>& zooms, double t);

}  // namespace quillora_core::camera
