#include "render/compose_cursor.h"

#include <charconv>

namespace quillora_render::compose {
namespace {

// Shortest text that reads back to the same float; whole numbers carry no ".0".
void append_number(std::string& out, float v) {
    char buf[32];
    auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    out.append(buf, end);
}

}  // namespace

std::string cursor_svg_path() {
    std::string out;
    for (size_t i = 0; i < cursor_outline.size(); ++i) {
        out += i == 0 ? 'M' : 'L';
        append_number(out, cursor_outline[i].x);
        out += ' ';
        append_number(out, cursor_outline[i].y);
        out += ' ';
    }
    out += 'Z';
    return out;
}

}  // namespace quillora_render::compose
