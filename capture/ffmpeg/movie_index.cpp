/*
 * Walks the file's top-level boxes from offset 0, adding each box's size to reach the next header,
 * until a moov type turns up; a file that can't be opened or read counts as having none.
 */
#include "capture/ffmpeg/movie_index.h"

#include <cstdint>
#include <fstream>

namespace quillora_capture::ffmpeg {

namespace {
uint64_t big_endian(const unsigned char* b, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b[i];
    return v;
}
}  // namespace

bool has_movie_index(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    auto end = in.tellg();
    if (end < 0) return false;
    uint64_t length = static_cast<uint64_t>(end);
    uint64_t offset = 0;
    while (offset + 8 <= length) {
        unsigned char head[8];
        in.seekg(static_cast<std::streamoff>(offset));
        if (!in.read(reinterpret_cast<char*>(head), 8)) return false;
        if (head[4] == 'm' && head[5] == 'o' && head[6] == 'o' && head[7] == 'v') return true;
        uint64_t size = big_endian(head, 4);
        // A size of 1 puts the real one in the 8 bytes after the type, where the stream already
        // stands.
        if (size == 1) {
            unsigned char wide[8];
            if (!in.read(reinterpret_cast<char*>(wide), 8)) return false;
            size = big_endian(wide, 8);
        }
        if (size < 8) return false;  // 0 (to the end of the file) or a broken header
        // Written as a subtraction because offset + size could wrap with a 64-bit size. With
        // length 100 and offset 20, size 80 passes and ends the loop; 81 is refused.
        if (size > length - offset) return false;
        offset += size;
    }
    return false;
}

}  // namespace quillora_capture::ffmpeg
