#pragma once
// The application's side of the tool server: its description, the tool handler and the
// dispatcher that maps a tool name to the code that runs it.
#include <string_view>

#include "desktop_kit/mcp/mcp.h"

namespace quillora::mcp {

using desktop_kit::mcp::Answer;
using desktop_kit::mcp::Json;

// Name, version, instructions, the served tools, and the shared library's tools switched on.
desktop_kit::mcp::Server server();

// The tool handler: runs the tool.
Answer call(std::string_view name, const Json& arguments);
// The dispatcher: names compared as bytes; any other name, the empty one too, is "no tool {}".
Answer run(std::string_view name, const Json& arguments);

// Whether this build runs the tool: only those are listed.
bool is_built(std::string_view name);

}  // namespace quillora::mcp
