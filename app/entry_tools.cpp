#include "app/entry.h"

namespace quillora {

namespace {

constexpr std::string_view instructions =
    "Quillora turns screen recordings into polished videos: the camera zooms in where the person clicked, the "
    "cursor is redrawn smooth, and the recording sits on a styled background. Each recording is a take: a take "
    "argument is its name as list_takes gives it (its folder's name) or its folder's absolute path. Times are "
    "seconds of the recording. A demo: start_recording, drive the app being shown, stop_recording, set_zooms "
    "with suggest, export. Before calling these tools, read the quillora skill if one is available: it has the "
    "confirmation rules, defaults and report layouts that these instructions leave out.";

}  // namespace

// The application's own tools join the list and the handler as they are built; only tools
// that work are listed.
desktop_kit::mcp::Server tool_server() {
    return {"quillora", app_version, instructions, [] { return desktop_kit::mcp::Json::array(); }, true};
}

desktop_kit::mcp::Answer call_tool(std::string_view name, const desktop_kit::mcp::Json&) {
    return base::fail("no tool " + std::string(name));
}

}  // namespace quillora
