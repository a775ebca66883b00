#pragma once
// The application's tool catalogue: what each tool does and which arguments it takes, as the
// assistant reads them. Every handler checks its own arguments; the tool server refuses names
// a schema doesn't hold.
#include "desktop_kit/mcp/mcp.h"

namespace quillora::mcp::tools {

// All nineteen tools, in catalogue order.
desktop_kit::mcp::Json tools();

// The tools this build serves, in catalogue order: the catalogue less those not built yet.
desktop_kit::mcp::Json served();

}  // namespace quillora::mcp::tools
