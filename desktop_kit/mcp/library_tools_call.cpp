// Dispatch of the nine tools, and the tools that change the library.
#include <filesystem>
#include <system_error>

#include "desktop_kit/foundation/dates.h"
#include "desktop_kit/library/merge.h"
#include "desktop_kit/library/plans.h"
#include "desktop_kit/library/store.h"
#include "desktop_kit/mcp/library_tools.h"
#include "desktop_kit/mcp/library_tools_args.h"
#include "desktop_kit/mcp/mcp_names.h"

namespace desktop_kit::mcp::library_tools {

namespace {

namespace fs = std::filesystem;

// A time after the day, written "THH:MM", is one a clock can show; other tails pass unchecked.
bool possible_time(std::string_view date) {
    // Sixteen bytes are the ten of the day and the six of "THH:MM". The length is tested first, so
    // the indexes after it are in range; "2026-11-04T9:00" has fifteen and passes.
    if (date.size() < 16 || date[10] != 'T' || date[13] != ':') return true;
    auto digit = [&](size_t i) { return date[i] >= '0' && date[i] <= '9'; };
    if (!digit(11) || !digit(12) || !digit(14) || !digit(15)) return true;
    // Only the first sixteen bytes are judged, so seconds or a zone after the minutes don't
    // matter.
    return dates::parse_minute(date.substr(0, 16)).has_value();
}

// Every argument is checked before library::plan is called, so a refusal here stores nothing. TRY
// returns the error at once, which makes the first problem found the one reported: title, date,
// then kind.
Answer plan_media(const Json& arguments) {
    auto title = text_arg(arguments, "title");
    if (!title) return base::fail("title is required");
    auto date = TRY(required(arguments, "date"));
    if (!dates::padded_day(day_part(date)) || !possible_time(date))
        return base::fail("date is a day like 2026-11-04, or 2026-11-04T09:00, not " + date);
    // An absent kind means video, but one that is given and unknown is an error, not video.
    auto kind = TRY(kind_of(text_arg(arguments, "kind").value_or("video")));
    auto notes = text_arg(arguments, "notes").value_or("");
    auto item = library::plan(kind, *title, date, notes, texts_arg(arguments, "tags"));
    if (!item) return base::fail(io(item.error()));
    return brief(*item);
}

Answer fulfil_plan(const Json& arguments) {
    auto idea = text_arg(arguments, "plan");
    if (!idea) return base::fail("plan is required");
    auto id = TRY(required(arguments, "id"));
    auto item = library::fulfil(*idea, id);
    if (!item) return base::fail(io(item.error()));
    // Describes the item that took the idea in, since the idea's own id is no longer stored after
    // this.
    return brief(*item);
}

// The item as stored after a change, or the change's error.
Answer changed(const std::string& id, const base::Result<void>& outcome) {
    if (!outcome) return base::fail(io(outcome.error()));
    // Reads the item again instead of echoing the request, so the answer shows what is really
    // stored, with its notes and missing files.
    return get(Json{{"id", id}});
}

Answer set_media_status(const Json& arguments) {
    auto id = text_arg(arguments, "id");
    if (!id) return base::fail("id is required");
    auto key = TRY(required(arguments, "status"));
    auto status = library::status_from_key(key);
    if (!status) return base::fail("no status " + key);
    // Loaded before the change because the kind and app decide whether the status may be set here
    // at all.
    auto item = library::get(*id);
    if (!item) return base::fail("no item " + *id);
    // Both conditions are needed: an idea for a post, planned here, has the app "library" and can
    // still be set by hand.
    if (is_post(item->kind) && item->app == "fennoway")
        return base::fail("a post's status is Fennoway's: publish or schedule it there");
    return changed(*id, library::set_status(*id, *status));
}

Answer set_media_tags(const Json& arguments) {
    auto id = text_arg(arguments, "id");
    if (!id) return base::fail("id is required");
    return changed(*id, library::set_tags(*id, texts_arg(arguments, "tags")));
}

Answer set_media_notes(const Json& arguments) {
    auto id = text_arg(arguments, "id");
    if (!id) return base::fail("id is required");
    // Not read with text_arg, which trims and takes blank text as absent. Notes go on exactly as
    // given, so indentation survives and an empty text reaches set_notes as such.
    std::string notes;
    if (auto it = arguments.find("notes"); it != arguments.end() && it->is_string()) notes = it->get<std::string>();
    return changed(*id, library::set_notes(*id, notes));
}

Answer add_media(const Json& arguments) {
    auto it = arguments.is_object() ? arguments.find("paths") : arguments.end();
    if (!arguments.is_object() || it == arguments.end() || !it->is_array())
        return base::fail("paths is a list of absolute paths");
    std::vector<fs::path> paths;
    for (auto& text : texts_arg(arguments, "paths")) {
        fs::path path(text);
        std::error_code error;
        // With the error code a path that can't be examined gives false instead of throwing, and
        // is refused like a folder or a missing file.
        if (!path.is_absolute() || !fs::is_regular_file(path, error))
            return base::fail(text + " isn't a file, as an absolute path");
        // The paths are collected first and added together after the loop, so one bad path means
        // that none is added.
        paths.push_back(std::move(path));
    }
    auto added = library::add_files(paths);
    if (!added) return base::fail(io(added.error()));
    // Made an array from the start, so that the answer is an empty list and not null when nothing
    // was new.
    Json briefs = Json::array();
    for (auto& item : *added) briefs.push_back(brief(item));
    return Json{{"added", std::move(briefs)}};
}

// The tool's input schema; none when the name is not one of the nine.
std::optional<Json> schema_of(std::string_view name) {
    // tools() builds its list afresh each time, so one copy is kept for lookups; the language
    // makes its first construction safe between threads.
    static const Json listed = tools();
    for (const Json& tool : listed)
        if (tool["name"].get_ref<const std::string&>() == name) return tool["inputSchema"];
    return std::nullopt;
}

}  // namespace

// The name is looked up first, so an unknown one gives none before its arguments are considered.
// Then the arguments are checked against that tool's own schema, and only after that does the tool
// run.
std::optional<Answer> call(std::string_view name, const Json& arguments) {
    auto schema = schema_of(name);
    if (!schema) return std::nullopt;
    // A misspelt name would otherwise read as an argument left out.
    const bool reads = name == "list_media" || name == "get_media" || name == "calendar";
    if (auto checked = names::check(name, *schema, arguments, reads ? names::nothing_done : names::nothing_saved); !checked)
        return Answer(std::unexpected(checked.error()));
    // null stands for no arguments given.
    static const Json none = Json::object();
    // From here on the tools get an object, which they can search without testing for one. Both
    // possible targets outlive the call.
    const Json& args = arguments.is_object() ? arguments : none;
    if (name == "list_media") return list(args);
    if (name == "get_media") return get(args);
    if (name == "calendar") return calendar(args);
    if (name == "plan_media") return plan_media(args);
    if (name == "fulfil_plan") return fulfil_plan(args);
    if (name == "set_media_status") return set_media_status(args);
    if (name == "set_media_tags") return set_media_tags(args);
    if (name == "set_media_notes") return set_media_notes(args);
    if (name == "add_media") return add_media(args);
    // Reached only by a name that tools() lists but no branch above handles. A new tool therefore
    // needs both its entry there and its branch here.
    return std::nullopt;
}

}  // namespace desktop_kit::mcp::library_tools
