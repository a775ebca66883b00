#pragma once
// Decoded frames taken as planar 4:2:0 and turned into RGBA on the composing threads: the pipe
// then carries less than half the bytes, and the decoder skips its single-threaded conversion.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quillora_export {

// How the recording's YUV maps to RGB, as ffmpeg itself would convert it: the matrix of the
// stream's colour tag (BT.601 when untagged) and its range.
struct YuvMatrix {
    float kr = 0.299f, kb = 0.114f;
    bool full_range = false;
    bool operator==(const YuvMatrix&) const = default;
};

// The matrix named by the first video stream line of ffmpeg's listing of a file ("Stream #0:0…
// Video: h264 (High), yuv420p(tv, bt709, progressive), …").
YuvMatrix matrix_of(std::string_view listing);

// `yuv` holds width × height luma bytes and two (width / 2) × (height / 2) chroma planes; each
// chroma sample colours its 2 × 2 pixels. `rgba` gets width × height opaque pixels.
void yuv420p_to_rgba(std::span<const uint8_t> yuv, uint32_t width, uint32_t height, const YuvMatrix& matrix,
                     std::span<uint8_t> rgba);

}  // namespace quillora_export
