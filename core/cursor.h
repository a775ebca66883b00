#pragma once
// What the output's own cursor needs from the pointer log: a smoothed path, the moments of
// activity, the fading of an idle cursor and the click whose ring is shown.
#include <optional>
#include <vector>

#include "core/events.h"

namespace quillora_core::cursor {

// Whether a place lies in the recorded picture, its edges included. The log places a pointer
// that is away (off the window, outside the area) outside it.
bool in_picture(float x, float y);

// Same times, each inner position the mean of the samples within `window` seconds on either
// side (ends included); the first and last samples stay as they are. Linear in the samples.
// A place outside the picture stays as it is, and places inside are averaged only with those of
// their own stretch inside, the stretch's first and last kept: a pointer away is never pulled
// into the picture, nor the cursor drawn toward the edge it left by. A place logged twice in a
// row is a rest: both stay as they are, so the cursor stands between them.
std::vector<events::CursorSample> smooth(const std::vector<events::CursorSample>& samples, double window);

// Where the cursor is drawn at time t over samples in ascending time order (the smoothed ones):
// none while the pointer is away, from a sample outside the picture until the next one inside.
// Between a place inside and one outside the cursor keeps the place inside, so it disappears
// where the pointer left and appears where it came back, never gliding across the picture.
std::optional<events::Position> place_at(const std::vector<events::CursorSample>& samples, double t);

// Ascending times at which the pointer was active: 0, every move that has added up to more than
// 0.002 of the recorded area since the last counted one, and every click.
std::vector<double> activity(const std::vector<events::CursorSample>& samples,
                             const std::vector<events::Click>& clicks);

// 1 while active, fading out from 1.5 s after the last activity and back in over the 0.3 s
// before the next one.
float idle_opacity(const std::vector<double>& activity, double t);

struct Shown {
    events::Click click;
    double progress = 0;  // 0 at the click's instant, below 1
};

// The latest click at or before t while its 0.5 s ring runs; clicks in ascending time order.
std::optional<Shown> click_at(const std::vector<events::Click>& clicks, double t);

}  // namespace quillora_core::cursor
