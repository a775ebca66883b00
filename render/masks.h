#pragma once
// Hidden areas painted straight onto a decoded recording frame, before it goes into the card, so
// they stay glued to the recording under every zoom.
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.h"
#include "core/mask.h"

namespace quillora_render::masks {

// Paints every hidden area active at recording time t onto the RGBA frame, in list order: solid
// areas in "#18181b", blurred ones as a smooth pixelation. An area is active from 0.2 s before
// its start to 0.2 s after its end. Fails, leaving the frame as it was, when an area is active
// and the bytes are not width · height · 4: painting nothing would let hidden content through.
base::Result<void> paint(std::span<uint8_t> frame, uint32_t width, uint32_t height,
                         const std::vector<quillora_core::mask::Mask>& areas, double t);

}  // namespace quillora_render::masks
