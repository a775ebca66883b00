/*
 * Turns a picture file into premultiplied RGBA pixels in memory. The file's bytes are read under a
 * size limit, the header is checked for a drawable size, and only then are the pixels decoded and
 * multiplied by their alpha. Each failing step returns early with its message.
 */
#include "render/image.h"

#include <limits>
#include <memory>

#include "base/files.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace quillora_render::compose {

base::Result<Pixmap> load_image(const std::filesystem::path& path) {
    // stb takes the length as an int; the limit, 256 << 20 = 268435456, fits, so the cast of the
    // size below loses nothing.
    static_assert(largest_picture_bytes <= static_cast<size_t>(std::numeric_limits<int>::max()));
    auto bytes = TRY(base::files::read(path, largest_picture_bytes));
    auto data = reinterpret_cast<const stbi_uc*>(bytes.data());
    int length = static_cast<int>(bytes.size());

    // The size first, so a huge picture is refused before anything is allocated for it.
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &w, &h, &channels)) return base::fail(stbi_failure_reason());
    if (w <= 0 || h <= 0) return base::fail("The picture is empty");
    if (static_cast<uint32_t>(w) > largest_picture_side || static_cast<uint32_t>(h) > largest_picture_side)
        return base::fail("The picture can't be drawn");

    // The 4 asks for RGBA whatever the file holds, so a picture without alpha gets 255; channels
    // still reports the file's own count.
    std::unique_ptr<stbi_uc, void (*)(void*)> decoded(stbi_load_from_memory(data, length, &w, &h, &channels, 4),
                                                      stbi_image_free);
    if (!decoded) return base::fail(stbi_failure_reason());
    if (w <= 0 || h <= 0) return base::fail("The picture is empty");

    Pixmap picture{static_cast<uint32_t>(w), static_cast<uint32_t>(h), {}};
    size_t count = size_t{picture.width} * picture.height * 4;
    picture.rgba.resize(count);
    const uint8_t* from = decoded.get();
    uint8_t* to = picture.rgba.data();
    for (size_t i = 0; i < count; i += 4) {
        uint32_t a = from[i + 3];
        // Adding 127 rounds to nearest: 201 at alpha 128 is 100.9 and becomes (25728 + 127) / 255
        // = 101. Alpha 255 changes nothing.
        for (size_t c = 0; c < 3; ++c) to[i + c] = static_cast<uint8_t>((from[i + c] * a + 127) / 255);
        to[i + 3] = static_cast<uint8_t>(a);
    }
    return picture;
}

}  // namespace quillora_render::compose
