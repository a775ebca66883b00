/*
 * Answers no tool name: call returns none whatever its arguments.
 */
#include "desktop_kit/library_tools.h"

namespace desktop_kit::library::mcp {

std::optional<Answer> call(std::string_view, const Json&) { return std::nullopt; }

}  // namespace desktop_kit::library::mcp
