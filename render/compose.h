#pragma once
// The export's frame compositor: background, the card's shadow, the recording seen through the
// camera viewport inside the rounded card, the click ring and the cursor, in RGBA pixels.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/result.h"
#include "render/pixmap.h"
#include "render/scene.h"

namespace quillora_render::compose {

// Prepared once per export for one output size; never changed afterwards, so drawing from
// several threads at once is safe.
struct Compositor {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> base;       // the background with the shadow darkened in, RGBA
    std::vector<uint8_t> card_mask;  // the card's anti-aliased coverage, rows mask_stride apart
    int mask_stride = 0;
    // Whole pixels around the card: the mask is empty outside them.
    struct Span {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    } bounds;

    // Everything that is the same in every frame, from the scene's geometry at time 0. The
    // picture is used when the style's background is a picture. Fails with "The recording has
    // no size", "The video size is not one a frame can be drawn at", "The cursor could not be
    // drawn", or "The picture can't be drawn" for a picture whose bytes don't match its size or
    // that is larger than largest_picture_side on a side.
    static base::Result<Compositor> with_image(const Scene& scene, uint32_t width, uint32_t height,
                                               const std::optional<Pixmap>& picture);

    // Fills `out` with the finished frame, making it the compositor's size if it is not. A source
    // whose bytes don't match its size, or that is empty, leaves the card showing the background.
    void draw(const Frame& frame, PixmapView source, Pixmap& out) const;
};

}  // namespace quillora_render::compose
