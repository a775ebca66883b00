#pragma once
// Background pictures read from files.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "base/result.h"
#include "render/pixmap.h"

namespace quillora_render::compose {

// Pictures larger than this a side are refused: decoding one would take gigabytes.
inline constexpr uint32_t largest_picture_side = 16384;
// Far above a large photo's file: a larger file is refused before it is read.
inline constexpr size_t largest_picture_bytes = 256 << 20;

// The decoded picture, premultiplied. The path may be any the person chose, so a link is
// followed; anything but a regular file (a pipe, a device) is refused without waiting. Fails
// with the system's or the decoder's message, "The picture is empty" or "The picture can't be
// drawn".
base::Result<Pixmap> load_image(const std::filesystem::path& path);

}  // namespace quillora_render::compose
