#include "export/common/paths.h"

#include "base/text.h"

namespace quillora_export::paths {

std::string text_of(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    std::string out;
    out.reserve(bytes.size());
    size_t at = 0;
    while (at < bytes.size()) {
        size_t start = at;
        char32_t c = base::text::next(bytes, at);
        // A valid U+FFFD in the name is kept as written; only broken bytes are replaced.
        if (c == U'\uFFFD' && bytes.compare(start, 3, "\xEF\xBF\xBD") != 0) out += "\xEF\xBF\xBD";
        else out.append(bytes, start, at - start);
    }
    return out;
}

}  // namespace quillora_export::paths
