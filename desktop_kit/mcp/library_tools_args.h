#pragma once
// Reading the library tools' arguments: text only from JSON strings, lists only from arrays;
// anything else counts as absent.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop_kit/mcp/mcp.h"

namespace desktop_kit::mcp::library_tools {

// Trimmed; none when absent, not a string or blank.
std::optional<std::string> text_arg(const desktop_kit::mcp::Json& arguments, std::string_view key);
// The string elements in order, untrimmed; empty when absent or not an array.
std::vector<std::string> texts_arg(const desktop_kit::mcp::Json& arguments, std::string_view key);

}  // namespace desktop_kit::mcp::library_tools
