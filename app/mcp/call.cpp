#include "app/mcp/call.h"

#include <string>

#include "app/mcp/edits.h"
#include "app/mcp/export_tools.h"
#include "app/mcp/one_take.h"
#include "app/mcp/recording_tools.h"
#include "app/mcp/tools.h"
#include "app/mcp/transcript.h"
#include "app/shell/library.h"
#include "app/shell/version.h"

namespace quillora::mcp {

namespace {

constexpr std::string_view instructions =
    "Quillora turns screen recordings into polished videos: the camera zooms in where the person clicked, the "
    "cursor is redrawn smooth, and the recording sits on a styled background. Each recording is a take: a take "
    "argument is its name as list_takes gives it (its folder's name) or its folder's absolute path. Times are "
    "seconds of the recording. A demo: start_recording, drive the app being shown, stop_recording, set_zooms "
    "with suggest, export. Before calling these tools, read the quillora skill if one is available: it has the "
    "confirmation rules, defaults and report layouts that these instructions leave out.";

using Tool = Answer (*)(const Json&);

struct Entry {
    std::string_view name;
    Tool run;
};

Answer get_take(const Json& arguments) {
    auto take = TRY(one_take::Take::from(arguments));
    return take.describe();
}

Answer list_takes(const Json&) { return one_take::list(); }

// The tools this build runs, in catalogue order.
constexpr Entry built[] = {
    {"list_takes", list_takes},
    {"import_video", recording::import_video},
    {"get_take", get_take},
    {"set_zooms", edits::set_zooms},
    {"set_masks", edits::set_masks},
    {"set_clips", edits::set_clips},
    {"set_blanks", edits::set_blanks},
    {"set_style", edits::set_style},
    {"export", exporting::export_take},
    {"export_clip", exporting::export_clip},
    {"transcribe", transcript::transcribe},
    {"get_transcript", transcript::get_transcript},
    {"set_chapters", transcript::set_chapters},
    {"send_to_fennoway", transcript::send_to_fennoway},
    {"list_sources", recording::list_sources},
    {"start_recording", recording::start_recording},
    {"stop_recording", recording::stop_recording},
    {"recording_status", recording::recording_status},
    {"cancel_recording", recording::cancel_recording},
};

}  // namespace

desktop_kit::mcp::Server server() { return {"quillora", app_version, instructions, tools::served, true}; }

bool is_built(std::string_view name) {
    for (const auto& entry : built)
        if (entry.name == name) return true;
    return false;
}

Answer run(std::string_view name, const Json& arguments) {
    for (const auto& entry : built)
        if (entry.name == name) return entry.run(arguments);
    return base::fail("no tool " + std::string(name));
}

Answer call(std::string_view name, const Json& arguments) {
    Answer answer = run(name, arguments);
    if (answer && (name == "export" || name == "export_clip")) {
        // The exported take shows as ready in the shared library; publishing never changes the answer.
        auto take = one_take::Take::from(arguments);
        if (!take) take = one_take::Take::of_video(arguments);
        if (take) library::sync_take(take->folder);
    }
    return answer;
}

}  // namespace quillora::mcp
