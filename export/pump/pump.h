#pragma once
// The export's inner loop: raw RGBA source frames from the decoder, frames of cut parts dropped,
// hidden areas painted, a short cross-fade after every cut, each output frame composed and
// written to the encoder, in order.
#include <atomic>
#include <cstdint>
#include <span>

#include "base/process.h"
#include "core/blanks.h"
#include "export/common/errors.h"
#include "export/pump/decode_yuv.h"
#include "export/pump/progress.h"
#include "render/compose.h"
#include "render/scene.h"

namespace quillora_export {

// Frames in a pipe: RGBA, or planar 4:2:0. Planar frames from the decoder are turned into RGBA,
// and composed frames into planar BT.709 (limited range) for the encoder, on the composing
// threads.
enum class Layout { Rgba, Yuv420p };

struct Pumping {
    uint32_t decode_width = 0, decode_height = 0;
    uint32_t fade_frames = 0;  // cross-fade length after a cut; 0 for none
    double decode_rate = 1;    // source frames per recording second
    // Added to the written count stored in `done`, for a second pass over the same frames.
    uint64_t done_before = 0;
    // Threads composing frames side by side; 0 picks a number from the processor count.
    unsigned composers = 0;
    Layout decoded = Layout::Rgba;
    YuvMatrix matrix;  // of planar decoded frames
    Layout encoded = Layout::Rgba;
};

// Moves every frame from the decoder's streamed output to the encoder's input pipe and closes
// both on every path; a cancel kills both at once. Frames are composed on several threads but
// read, faded and written strictly in order, so the output is that of a serial loop. Fails with
// `Cancelled`, `EncoderStopped` ("Writing to the encoder: {}"), the system's reading error, or
// "The video has no frames: …" when nothing was shown; the caller adds the encoder's error
// output.
Result<void> pump(base::process::Child& decoder, base::process::Child& encoder, const quillora_render::Scene& scene,
                  const quillora_core::blanks::Timeline& timeline, const quillora_render::compose::Compositor& compositor,
                  const Pumping& pumping, Progress& progress, const std::atomic<bool>& cancel);

// The weight out of 256 of the new picture when `remaining` of `length` fade frames are still
// to come: (length + 1 − remaining) / (length + 1).
uint32_t fade_weight(uint32_t length, uint32_t remaining);
// Every byte of `current` becomes (from · (256 − weight) + current · weight) >> 8, over the
// shorter of the two.
void crossfade(std::span<uint8_t> current, std::span<const uint8_t> from, uint32_t weight);

inline constexpr const char* no_frames = "The video has no frames: the recording is empty, or everything in it is cut";

}  // namespace quillora_export
