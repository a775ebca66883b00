#pragma once
// Background pictures read from files.
#include <filesystem>

#include "base/result.h"
#include "render/pixmap.h"

namespace quillora_render::compose {

// Pictures larger than this a side are refused: decoding one would take gigabytes.
inline constexpr uint32_t largest_picture_side = 16384;

// The decoded picture, premultiplied. Fails with the system's or the decoder's message,
// "The picture is empty" or "The picture can't be drawn".
base::Result<Pixmap> load_image(const std::filesystem::path& path);

}  // namespace quillora_render::compose
