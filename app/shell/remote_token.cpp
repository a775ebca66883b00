/*
 * Draws a random token and stores it for another process to read; a failure at either step gives
 * an empty string, so write_token never returns a token it could not write.
 */
#include "app/shell/remote_token.h"

#include <array>
#include <cstddef>

#include "base/system_random.h"
#include "base/files.h"

namespace quillora::remote {

std::string random_hex() {
    std::array<std::byte, 16> random;
    if (!base::system_random::fill(random)) return {};
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (std::byte b : random) {
        // The high half comes first: the byte 0xa7 gives "a7".
        token += digits[static_cast<unsigned>(b) >> 4];
        token += digits[static_cast<unsigned>(b) & 15];
    }
    return token;
}

std::string write_token(const std::filesystem::path& folder) {
    std::string token = random_hex();
    if (token.empty()) return {};
    // Replaced whole: a new file of mode 0600, whatever the old one was.
    if (!base::files::write_atomic(folder / "instance.token", token, 0600)) return {};
    return token;
}

}  // namespace quillora::remote
