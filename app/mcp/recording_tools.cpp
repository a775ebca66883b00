/*
 * Passes recording requests on to the running application and imports video files as new takes.
 * Each request tool hands its arguments over unchanged, with its own time limit, and returns the
 * reply as it comes. The import does its work without that channel, then locates the new folder
 * through Take::from, so the usual checks for a recording and a project apply before it is
 * described.
 */
#include "app/mcp/recording_tools.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/mcp/args.h"
#include "app/mcp/one_take.h"
#include "app/remote/client.h"
#include "app/shell/takes_import.h"
#include "export/common/paths.h"

namespace quillora::mcp::recording {
namespace fs = std::filesystem;
using std::chrono::seconds;

namespace {

constexpr std::string_view client = "MCP";

}  // namespace

seconds start_timeout(const Json& arguments) {
    auto countdown = args::whole(arguments, "countdown_secs");
    if (!countdown) return seconds(123);
    // The countdown is capped before the addition, so a huge value can't overflow: 5 gives 125
    // seconds, 60 gives 130.
    return seconds(120 + std::min<uint64_t>(*countdown, 10));
}

Answer list_sources(const Json& arguments) { return remote::ask("sources", arguments, client, seconds(60)); }
Answer recording_status(const Json& arguments) { return remote::ask("status", arguments, client, seconds(60)); }
Answer start_recording(const Json& arguments) {
    return remote::ask("start", arguments, client, start_timeout(arguments));
}
Answer stop_recording(const Json& arguments) { return remote::ask("stop", arguments, client, seconds(630)); }
Answer cancel_recording(const Json& arguments) { return remote::ask("cancel", arguments, client, seconds(630)); }

Answer import_video(const Json& arguments) {
    auto file = args::text(arguments, "file");
    if (!file) return base::fail("file is required: the video's absolute path");
    const fs::path path(*file);
    // Receives the error of the file check below, which then returns false and doesn't throw.
    std::error_code ec;
    // A NUL would make the system read another path than the one given.
    if (file->find('\0') != std::string::npos || !path.is_absolute() || !fs::is_regular_file(path, ec))
        return base::fail("no file at " + *file + ": give the video's absolute path");
    auto folder = TRY(takes::import(path));
    auto take = TRY(one_take::Take::from(Json{{"take", quillora_export::paths::text_of(folder)}}));
    return take.describe();
}

}  // namespace quillora::mcp::recording
