/*
 * Connects tool names to the functions that run them. A request enters at call and goes on to run,
 * which finds the name in the table, checks the argument names against the tool's schema and only
 * then starts the tool; after a successful export, call also brings the shared library up to date.
 * is_built reads the same table, so a new tool needs a row there and a schema under the same name
 * in the catalogue.
 */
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
#include "desktop_kit/mcp/mcp_names.h"

namespace quillora::mcp {

namespace {

// Sent to the assistant as it stands, so a tool renamed in the table has to be renamed here too.
constexpr std::string_view instructions =
    "Quillora turns screen recordings into polished videos: the camera zooms in where the person clicked, the "
    "cursor is redrawn smooth, and the recording sits on a styled background. Each recording is a take: a take "
    "argument is its name as list_takes gives it (its folder's name) or its folder's absolute path. Times are "
    "seconds of the recording. A demo: start_recording, drive the app being shown, stop_recording, set_zooms "
    "with suggest, export. Before calling these tools, read the quillora skill if one is available: it has the "
    "confirmation rules, defaults and report layouts that these instructions leave out.";

using Tool = Answer (*)(const Json&);

// One row of the table. `saves` only picks the wording of a refused argument name; it neither
// permits nor prevents writing.
struct Entry {
    std::string_view name;
    Tool run;
    bool saves;  // whether the tool writes something, so a refusal says nothing was saved
};

Answer get_take(const Json& arguments) {
    auto take = TRY(one_take::Take::from(arguments));
    return take.describe();
}

Answer list_takes(const Json&) { return one_take::list(); }

// The tools this build runs, in catalogue order.
constexpr Entry built[] = {
    {"list_takes", list_takes, false},
    {"import_video", recording::import_video, true},
    {"get_take", get_take, false},
    {"set_zooms", edits::set_zooms, true},
    {"set_masks", edits::set_masks, true},
    {"set_clips", edits::set_clips, true},
    {"set_blanks", edits::set_blanks, true},
    {"set_style", edits::set_style, true},
    {"export", exporting::export_take, true},
    {"export_clip", exporting::export_clip, true},
    {"transcribe", transcript::transcribe, true},
    {"get_transcript", transcript::get_transcript, false},
    {"set_chapters", transcript::set_chapters, true},
    {"send_to_fennoway", transcript::send_to_fennoway, false},
    {"list_sources", recording::list_sources, false},
    {"start_recording", recording::start_recording, false},
    {"stop_recording", recording::stop_recording, false},
    {"recording_status", recording::recording_status, false},
    {"cancel_recording", recording::cancel_recording, false},
};

}  // namespace

desktop_kit::mcp::Server server() { return {"quillora", app_version, instructions, tools::served, true}; }

bool is_built(std::string_view name) {
    for (const auto& entry : built)
        if (entry.name == name) return true;
    return false;
}

namespace {

// The tool's input schema in the catalogue.
const Json& schema_of(std::string_view name) {
    // Built on the first call and kept for the life of the process, so the references returned
    // stay valid.
    static const Json catalogue = tools::tools();
    static const Json none = Json::object();
    for (const Json& tool : catalogue)
        if (tool["name"].get_ref<const std::string&>() == name) return tool["inputSchema"];
    // A tool without a catalogue entry is checked against an empty object rather than failing
    // here.
    return none;
}

}  // namespace

// A refused argument name returns before the tool's function is entered, which is what makes the
// "nothing saved" or "nothing done" wording true.
Answer run(std::string_view name, const Json& arguments) {
    for (const auto& entry : built) {
        if (entry.name != name) continue;
        // A misspelt name would otherwise read as an argument left out, and its default be used.
        TRY_VOID(desktop_kit::mcp::names::check(name, schema_of(name), arguments,
                                                entry.saves ? desktop_kit::mcp::names::nothing_saved
                                                            : desktop_kit::mcp::names::nothing_done));
        return entry.run(arguments);
    }
    return base::fail("no tool " + std::string(name));
}

Answer call(std::string_view name, const Json& arguments) {
    Answer answer = run(name, arguments);
    if (answer && (name == "export" || name == "export_clip")) {
        // The exported take shows as ready in the shared library; publishing never changes the answer.
        auto take = one_take::Take::from(arguments);
        // The arguments may not lead to a take directly, so they are then tried as naming a video.
        // If neither finds one, the sync is left out and the export still counts as done.
        if (!take) take = one_take::Take::of_video(arguments);
        if (take) library::sync_take(take->folder);
    }
    return answer;
}

}  // namespace quillora::mcp
