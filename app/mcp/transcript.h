#pragma once
// The transcript tools: transcribe a take, read its transcript in the exported video's time,
// set or find its chapters, and hand a captioned export to Fennoway.
#include <vector>

#include "core/transcript.h"
#include "desktop_kit/mcp/mcp.h"

namespace quillora::mcp::transcript {

using desktop_kit::mcp::Answer;
using desktop_kit::mcp::Json;

Answer transcribe(const Json& arguments);
Answer get_transcript(const Json& arguments);
Answer set_chapters(const Json& arguments);
Answer send_to_fennoway(const Json& arguments);

// [{"start", "title"}], starts rounded to two decimals, in the list's order.
Json chapters_json(const std::vector<quillora_core::transcript::Chapter>& chapters);

}  // namespace quillora::mcp::transcript
