#include "base/testing/fragmented_movie.h"

#include <string>

#include "base/process.h"

namespace test_support {

base::Result<void> fragmented_movie(const std::filesystem::path& file, const std::string& size, int fps) {
    base::process::Command c;
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=" + std::to_string(fps) + ":duration=6",
              "-c:v", "libx264", "-preset", "ultrafast", "-g", std::to_string(fps), "-pix_fmt", "yuv420p", "-movflags",
              "+frag_keyframe+empty_moov+default_base_moof", "-f", "mov", file.string()};
    auto done = TRY(base::process::run(c));
    if (!done.ok()) return base::fail("Writing a test movie: " + done.error);
    return {};
}

}  // namespace test_support
