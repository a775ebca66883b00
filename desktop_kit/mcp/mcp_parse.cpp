// Messages come from another process: a line of thousands of opening brackets must be refused
// while reading, since nlohmann values copy recursively.
#include "desktop_kit/mcp/mcp.h"

#include "base/json_dom.h"

namespace desktop_kit::mcp {

std::optional<Json> parse(std::string_view line) {
    auto value = base::json::parse_dom(line);
    if (!value) return std::nullopt;
    return std::move(*value);
}

}  // namespace desktop_kit::mcp
