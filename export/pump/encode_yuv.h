#pragma once
// Composed frames in the layout the H.264 encoder takes: planar 4:2:0 with the BT.709 matrix in
// the limited ("tv") range. Converting here, on the composing threads, spares the encoder a
// single-threaded conversion and the pipe more than half of its bytes.
#include <cstddef>
#include <cstdint>
#include <span>

namespace quillora_export {

// Bytes of one frame: the full-size luma plane and two quarter-size chroma planes.
inline size_t yuv420p_bytes(uint32_t width, uint32_t height) { return size_t(width) * height * 3 / 2; }

// `rgba` is opaque RGBA of an even width and height; each chroma sample is the mean of its 2 × 2
// pixels. `out` holds yuv420p_bytes.
void rgba_to_yuv420p(std::span<const uint8_t> rgba, uint32_t width, uint32_t height, std::span<uint8_t> out);

}  // namespace quillora_export
