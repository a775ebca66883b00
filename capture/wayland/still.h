#pragma once
// One picture of a whole monitor through the desktop's screen sharing, for the area picker to
// show: on Wayland a window isn't told where it stands, so the picker draws the monitor's picture
// full screen and its points are the monitor's, whatever panels the desktop has.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace quillora_capture::wayland {

struct Still {
    std::vector<uint8_t> pixels;  // 4 bytes a pixel, rows packed
    uint32_t width = 0, height = 0;
    bool rgb = false;       // red first; else blue first
    double x = 0, y = 0;    // the monitor's top-left in the desktop's points
    double scale = 1;       // pixels per point
};

// The desktop's dialog asks which monitor unless a token is honoured: `restore_token`, else the
// one this run has for a monitor. The monitor's token is kept, so recording an area on it asks
// no more.
base::Result<Still> monitor_still(std::optional<std::string> restore_token = std::nullopt);

}  // namespace quillora_capture::wayland
