#pragma once
// What the output's own cursor needs from the pointer log: a smoothed path, the moments of
// activity, the fading of an idle cursor and the click whose ring is shown.
#include <optional>
#include <vector>

#include "core/events.h"

namespace quillora_core::cursor {

// Same times, each inner position the mean of the samples within `window` seconds on either
// side (ends included); the first and last samples stay as they are. Linear in the samples.
std::vector<events::CursorSample> smooth(const std::vector<events::CursorSample>& samples, double window);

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
