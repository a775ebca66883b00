/*
 * Makes short movies and sound files for tests by running ffmpeg and turns its failure into an
 * error result. The header-only movie is derived from a full fragmented one, which is written to
 * the same path first and then cut off behind its moov box.
 */
#include "base/testing/fragmented_movie.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "base/process.h"

namespace test_support {

base::Result<void> fragmented_movie(const std::filesystem::path& file, const std::string& size, int fps) {
    base::process::Command c;
    // A keyframe interval of `fps` frames makes one keyframe a second, and frag_keyframe starts a
    // fragment at each: 30 fps for 6 s is 180 frames in six fragments. empty_moov puts the index
    // ahead of them.
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=" + std::to_string(fps) + ":duration=6",
              "-c:v", "libx264", "-preset", "ultrafast", "-g", std::to_string(fps), "-pix_fmt", "yuv420p", "-movflags",
              "+frag_keyframe+empty_moov+default_base_moof", "-f", "mov", file.string()};
    auto done = TRY(base::process::run(c));
    if (!done.ok()) return base::fail("Writing a test movie: " + done.error);
    return {};
}

base::Result<void> header_only_movie(const std::filesystem::path& file) {
    TRY_VOID(fragmented_movie(file, "320x240"));
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Walks the top-level boxes: a big-endian size that counts its own 8-byte header, then a
    // four-letter type. With a first box of 20 bytes and a moov of 700, `at` goes 0, 20, 720 and
    // the file is cut to 720.
    for (size_t at = 0; at + 8 <= bytes.size();) {
        const auto byte = [&](size_t i) { return uint32_t(uint8_t(bytes[at + i])); };
        const uint32_t size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        // A smaller size can't cover the header, and a size of 0 would keep the loop in place
        // forever.
        if (size < 8) break;
        at += size;
        if (bytes.compare(at - size + 4, 4, "moov") == 0) {
            std::filesystem::resize_file(file, at);
            return {};
        }
    }
    return base::fail("The test movie has no moov box.");
}

base::Result<void> sound_movie(const std::filesystem::path& file, double seconds, int tracks) {
    base::process::Command c;
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y"};
    for (int k = 0; k < tracks; ++k)
        c.argv.insert(c.argv.end(), {"-f", "lavfi", "-i",
                                     "sine=f=" + std::to_string(440 + 220 * k) + ":duration=" + std::to_string(seconds)});
    // Without an explicit map for each input, ffmpeg would choose a single sound stream for the
    // output.
    for (int k = 0; k < tracks; ++k) c.argv.insert(c.argv.end(), {"-map", std::to_string(k) + ":a"});
    c.argv.insert(c.argv.end(), {"-c:a", "aac", "-f", "mov", file.string()});
    auto done = TRY(base::process::run(c));
    if (!done.ok()) return base::fail("Writing a test sound: " + done.error);
    return {};
}

}  // namespace test_support
