#pragma once
// The process entry: the application record first, then the tool server for the single
// argument "mcp", else the windowed application.
#include <string_view>

#include "desktop_kit/mcp.h"

namespace quillora {

inline constexpr std::string_view app_version = "0.1.64";

// The exit status of the process.
int main(int argc, char** argv);

// The tool server's constant description: the application's instructions and tools, library
// tools served.
desktop_kit::mcp::Server tool_server();
// The application's tool handler: every name the library doesn't serve reaches it.
desktop_kit::mcp::Answer call_tool(std::string_view name, const desktop_kit::mcp::Json& arguments);

}  // namespace quillora
