#pragma once
// The `export` and `export_clip` tools: the arguments checked in a fixed order before anything is
// written, then the export pipeline run to its end in this process.
#include <cstdint>

#include "desktop_kit/mcp/mcp.h"

namespace quillora::mcp::exporting {

using desktop_kit::mcp::Answer;
using desktop_kit::mcp::Json;

// The take's whole video as an MP4 or a GIF beside its folder.
Answer export_take(const Json& arguments);
// A section of the take's output video, from a changed copy of its project; the take's own
// "project.json" stays as it was.
Answer export_clip(const Json& arguments);

// Megabytes of 1,000,000 bytes with one decimal, halves away from zero.
double size_mb(uintmax_t bytes);

}  // namespace quillora::mcp::exporting
