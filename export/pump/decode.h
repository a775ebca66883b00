#pragma once
// The decoder of an export: the recording as raw RGBA frames, scaled down to what the largest
// zoom can show and at the rate that gives one source frame per output frame.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "export/pump/decode_yuv.h"
#include "render/scene.h"

namespace quillora_export {

struct DecodeSize {
    uint32_t width = 2, height = 2;
    bool operator==(const DecodeSize&) const = default;
};

// The card's width at time 0 in an output of `width` × `height`, times the largest zoom, within
// the recording's width; both sides even and at least 2, the recording's shape kept.
DecodeSize decode_size(const quillora_render::Scene& scene, uint32_t width, uint32_t height);

// The decoder's arguments after the program: `recording` must be absolute. Frames come as
// planar 4:2:0, which the pump turns into RGBA with the recording's matrix.
std::vector<std::string> decoder_args(const std::filesystem::path& recording, double rate, DecodeSize size);

// The recording's YUV matrix from ffmpeg's listing of it; BT.601 when ffmpeg can't be run.
YuvMatrix recording_matrix(const std::filesystem::path& ffmpeg, const std::filesystem::path& recording);

}  // namespace quillora_export
