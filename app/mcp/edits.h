#pragma once
// The edit tools: each changes a take's project document in a fixed order, all or nothing,
// saves it once and answers with the take's description read again from disk.
#include "desktop_kit/mcp/mcp.h"

namespace quillora::mcp::edits {

using desktop_kit::mcp::Answer;
using desktop_kit::mcp::Json;

Answer set_zooms(const Json& arguments);
Answer set_masks(const Json& arguments);
Answer set_clips(const Json& arguments);
Answer set_blanks(const Json& arguments);
Answer set_style(const Json& arguments);

}  // namespace quillora::mcp::edits
