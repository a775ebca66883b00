#include "export/pump/decode.h"

#include <algorithm>
#include <cmath>

#include "base/numbers.h"
#include "base/process.h"
#include "export/sound/sound_text.h"

namespace quillora_export {

namespace {

uint32_t even_side(double v) {
    auto whole = base::num::saturate<uint32_t>(base::num::round_half_away(v));
    return std::max<uint32_t>(whole & ~1u, 2);
}

}  // namespace

DecodeSize decode_size(const quillora_render::Scene& scene, uint32_t width, uint32_t height) {
    const auto& project = scene.project;
    const float card = scene.frame(width, height, 0).content.w;
    float zoom = 1;
    for (const auto& z : project.zooms) zoom = base::num::max(zoom, z.scale);
    float w = std::ceil(card * zoom);
    w = base::num::min(w, static_cast<float>(project.width));
    w = base::num::max(w, 2.0f);
    const double h = project.width > 0 ? double(w) * project.height / project.width : 2;
    return {even_side(w), even_side(h)};
}

std::vector<std::string> decoder_args(const std::filesystem::path& recording, double rate, DecodeSize size) {
    // A recording's last frame stands until the take's end, but its length is in no packet: the
    // rate filter would end the video at its start, and a take whose grab held one frame would
    // have none. One copy of the last frame follows a frame step of the recording's average rate
    // later (a second for a frame held a second); the pump keeps no frame past the take's end.
    return {"-v",     "error",
            "-nostdin", "-i",
            recording.string(), "-an",
            "-vf",    "tpad=stop=1:stop_mode=clone,fps=" + sound::fixed(rate, 6) + ",scale=" +
                          std::to_string(size.width) + ":" + std::to_string(size.height) + ":flags=bicubic",
            "-f",     "rawvideo",
            "-pix_fmt", "yuv420p",
            "-"};
}

YuvMatrix recording_matrix(const std::filesystem::path& ffmpeg, const std::filesystem::path& recording) {
    // Without an output ffmpeg only lists the file and exits with an error status.
    auto listed = base::process::run({.argv = {ffmpeg.string(), "-hide_banner", "-nostdin", "-i", recording.string()}});
    return listed ? matrix_of(listed->error) : YuvMatrix{};
}

}  // namespace quillora_export
