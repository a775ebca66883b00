#pragma once
// Camera zooms of a take, stored in recording time.
#include <cstddef>
#include <vector>

#include "core/events.h"

namespace quillora_core::zoom {

struct Zoom {
    double start = 0;
    double end = 0;
    float scale = 1;  // magnification at the zoom's peak, 1 or more
    float x = 0;      // focus point, fractions of the recorded area
    float y = 0;
    bool operator==(const Zoom&) const = default;
};

// Zooms last at least this long when made or retimed here, in seconds.
inline constexpr double min_length = 0.3;

struct Inserted {
    bool ok = false;
    size_t index = 0;  // where the zoom went; meaningful only when ok
};

// Inserts a zoom after those starting no later, ending it at the next zoom's start. Refused
// (list unchanged) when it starts inside the zoom before it or would last under 0.3 s.
Inserted insert(std::vector<Zoom>& zooms, Zoom zoom);

// Retimes zoom i within the room between its neighbours (0 and `duration` at the ends),
// keeping 0.3 s when the room allows it; i must be an existing zoom.
void set_bounds(std::vector<Zoom>& zooms, size_t i, double start, double end, double duration);

// The settings of the automatic zooms; every caller uses these values.
struct ZoomParams {
    double lead = 0.8;   // how long before a click the zoom starts
    double hold = 1.5;   // how long after a click it lasts
    double gap = 1.0;    // a click whose zoom starts no later than this after the last zoom's end joins it
    float scale = 1.8f;
    bool operator==(const ZoomParams&) const = default;
};

// Zooms on the clicks of a pointer log, in log order: nearby clicks share one zoom whose focus
// is the mean of their positions.
std::vector<Zoom> auto_zoom(const std::vector<events::Click>& clicks, const ZoomParams& params, double duration);

}  // namespace quillora_core::zoom
