/*
 * Builds the multipart form body and the boundary that separates its parts; the request's
 * Content-Type header has to name the same boundary, or the receiver can't split the body.
 */
#include "transcribe/multipart.h"

#include <cstdio>

namespace quillora_transcribe::multipart {

std::string boundary(uint64_t mp3_size, uint64_t pid) {
    // Sixteen digits and the terminating zero.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(mp3_size ^ pid));
    return "quillora" + std::string(hex);
}

std::string body(std::string_view boundary, const std::vector<std::pair<std::string, std::string>>& fields,
                 std::string_view mp3) {
    std::string out;
    // Room for the MP3 and the text around it up front; longer fields merely grow the string.
    out.reserve(mp3.size() + 1024);
    for (auto& [name, value] : fields) {
        out.append("--").append(boundary).append("\r\n");
        out.append("Content-Disposition: form-data; name=\"").append(name).append("\"\r\n\r\n");
        out.append(value).append("\r\n");
    }
    out.append("--").append(boundary).append("\r\n");
    out.append("Content-Disposition: form-data; name=\"file\"; filename=\"piece.mp3\"\r\n");
    out.append("Content-Type: audio/mpeg\r\n\r\n");
    out.append(mp3);
    out.append("\r\n--").append(boundary).append("--\r\n");
    return out;
}

}  // namespace quillora_transcribe::multipart
