#pragma once
// Where a recording's picture comes from and how large it is: the display that holds a point,
// an area clipped to its display, the part of a window a person sees, and the even pixel size of
// the video.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "capture/options.h"
#include "capture/sources.h"

namespace quillora_capture::frame {

// The display whose frame holds the point (left and top edges inside, right and bottom
// outside), else the first; none without displays.
std::optional<DisplayInfo> display_at(const std::vector<DisplayInfo>& displays, double x, double y);

// The area cut to the display's frame; each side must keep at least 16 points.
base::Result<Area> clip(const Area& area, const DisplayInfo& display);

// The part of a `width` × `height` window a person sees, in the window's own pixels: the window
// less the invisible borders its toolkit draws around it for shadows and resizing, given as
// `borders` (left, right, top, bottom; what the window's _GTK_FRAME_EXTENTS holds). Borders
// that are missing, negative or leave less than a pixel either way are no borders: the whole window.
Area visible_part(double width, double height, const std::vector<long>& borders);

struct PixelSize {
    uint32_t width = 0, height = 0;
    bool operator==(const PixelSize&) const = default;
};
// Points times the scale (at least 1), the width lowered to `max_width`, both sides scaled by
// the same factor, rounded and made even.
PixelSize pixel_size(double width, double height, double scale, std::optional<uint32_t> max_width);

}  // namespace quillora_capture::frame
