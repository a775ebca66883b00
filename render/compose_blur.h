#pragma once
// The box blur behind the card's shadow: three separable box blurs, six running-sum passes,
// linear in the number of pixels whatever the radius.
#include <cstdint>
#include <span>

namespace quillora_render::compose {

enum class Direction { Horizontal, Vertical };

// One pass over a width × height field of values: each value becomes the mean of the 2n + 1
// values around it along rows (horizontal) or columns (vertical), the line's end values
// extending beyond it. `from` and `to` are separate buffers or the very same one (in place);
// fields smaller than width × height, or partly overlapping, are left alone.
void box_pass(std::span<const float> from, std::span<float> to, uint32_t width, uint32_t height, uint32_t n,
              Direction direction);

}  // namespace quillora_render::compose
