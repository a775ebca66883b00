#pragma once
// The recording tools and the import: recording belongs to the running application, so each
// recording tool is one request over the remote control channel, answered as the application
// answers it.
#include <chrono>

#include "desktop_kit/mcp/mcp.h"

namespace quillora::mcp::recording {

using desktop_kit::mcp::Answer;
using desktop_kit::mcp::Json;

Answer list_sources(const Json& arguments);
Answer start_recording(const Json& arguments);
Answer stop_recording(const Json& arguments);
Answer recording_status(const Json& arguments);
Answer cancel_recording(const Json& arguments);

// 120 s plus the countdown asked for (at most 10 counted), or 123 s without a whole countdown.
std::chrono::seconds start_timeout(const Json& arguments);

// A video made elsewhere as a new take, described as get_take describes it.
Answer import_video(const Json& arguments);

}  // namespace quillora::mcp::recording
