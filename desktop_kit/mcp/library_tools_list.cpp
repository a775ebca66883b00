/*
 * Holds what the assistant is told about the library: the general instructions and the nine tool
 * entries with their input schemas. tools() builds the pieces that several schemas share, then
 * passes each entry through tool(), which gives them one shape. The dispatcher looks up names and
 * checks arguments in this same list, so a change to a schema changes what is accepted and not
 * just what is described.
 */
#include "desktop_kit/mcp/library_tools.h"

namespace desktop_kit::mcp::library_tools {

// The statuses are written out by hand here, while the schemas take theirs from library::key; a
// renamed status has to be changed in this text as well.
const std::string_view instructions =
    "The media library is shared by Quillora, Dunmire and Fennoway: every take, recording and post, with its "
    "status (planned, recording, polishing, ready, queued, posted, published), files, tags and the drafts it "
    "went into. list_media searches it, get_media reads one item, calendar gives what is planned, scheduled or "
    "done day by day. plan_media puts an idea on the calendar before anything is made, with its outline or "
    "script as notes; fulfil_plan hands it to the take, recording or post made for it. set_media_status, "
    "set_media_tags and set_media_notes change an item; a post's status is Fennoway's own. add_media adds "
    "video, audio or picture files where they are.";

namespace {

// Properties is an object of argument names and their schemas, and required an array of the names
// that must be given. Left at null, required adds no member, so every argument is optional.
Json tool(std::string_view name, std::string_view description, Json properties, Json required = nullptr) {
    // No names beyond its own: the tools refuse any other.
    Json schema = {{"additionalProperties", false}, {"properties", std::move(properties)}, {"type", "object"}};
    if (!required.is_null()) schema["required"] = std::move(required);
    return {{"description", description}, {"inputSchema", std::move(schema)}, {"name", name}};
}

}  // namespace

Json tools() {
    const Json item_id = {{"description", "The item's id, from list_media or calendar."}, {"type", "string"}};
    Json kinds = Json::array(), statuses = Json::array();
    using library::Kind, library::Status;
    // The names come from library::key, so the schema offers the library's own spelling. The
    // values are listed by hand, though: a new kind or status isn't offered until it is added to
    // these loops.
    for (auto kind : {Kind::Video, Kind::Audio, Kind::Image, Kind::Blog, Kind::Social}) kinds.push_back(library::key(kind));
    for (auto status : {Status::Planned, Status::Recording, Status::Polishing, Status::Ready, Status::Queued,
                        Status::Posted, Status::Published})
        statuses.push_back(library::key(status));
    // The doubled braces matter: {{"type", "string"}} is an object with one member, while {"type",
    // "string"} would be an array of two texts.
    const Json strings = {{"items", {{"type", "string"}}}, {"type", "array"}};
    auto text = [](std::string_view description) { return Json{{"description", description}, {"type", "string"}}; };
    const Json plain_text = {{"type", "string"}};

    Json list = Json::array();
    // No list of required names is passed: a call without arguments is valid and asks for the
    // newest items up to the default limit.
    list.push_back(tool("list_media",
        "Items in the media library every Orvandel app shares, newest first: takes from Quillora, recordings "
        "from Dunmire, posts from Fennoway, files added by hand and planned ideas. Each with its status, day, "
        "files, tags and the drafts it is in.",
        {{"query", text("Words that must all be in its title, tags, kind, status, network or file names.")},
         {"kind", {{"enum", kinds}, {"type", "string"}}},
         {"status", {{"enum", statuses}, {"type", "string"}}},
         {"app", {{"enum", {"quillora", "dunmire", "fennoway", "library"}}, {"type", "string"}}},
         {"limit", {{"description", "Default 50."}, {"type", "integer"}}}}));
    // A single name in braces still becomes an array, which is the form "required" must have.
    list.push_back(tool("get_media", "One item of the media library, with its notes and which of its files are missing.",
        {{"id", item_id}}, {"id"}));
    // Both days may be left out; the defaults are told in the descriptions, since the schema
    // itself doesn't carry them.
    list.push_back(tool("calendar",
        "What is planned, scheduled, made or posted each day from `from` to `to`, across the three apps: ideas, "
        "takes and recordings on the day their status last changed, posts on their planned or posted date.",
        {{"from", text("A day, 2026-11-02. Default today.")}, {"to", text("A day. Default a week after from.")}}));
    // Only title and date are required. The dispatcher fills in the rest: video for the kind,
    // empty notes and no tags.
    list.push_back(tool("plan_media",
        "Puts an idea on the calendar before it is made: a video or audio to record, a post to write. Notes "
        "hold its outline or the demo's script.",
        {{"title", plain_text},
         {"kind", {{"description", "Default video."}, {"enum", kinds}, {"type", "string"}}},
         {"date", text("When it should be made or go out: 2026-11-04, or with a time, 2026-11-04T09:00.")},
         {"notes", plain_text},
         {"tags", strings}},
        {"title", "date"}));
    // Both arguments are ids, so each description says which is which: "plan" is the idea that
    // goes, "id" the item that stays.
    list.push_back(tool("fulfil_plan",
        "Hands a planned idea to what was made for it (a take, a recording, a post): its notes, tags and links "
        "move there, and the idea leaves the calendar.",
        {{"plan", text("The planned idea's id.")}, {"id", text("The item made for it.")}}, {"plan", "id"}));
    // All seven statuses are offered whatever the item is, because a schema can't depend on the
    // stored item; the refusal for posts is made when the tool runs.
    list.push_back(tool("set_media_status",
        "Sets an item's status by hand. It stays until the work moves past it. A post's status is set by "
        "publishing or scheduling it in Fennoway.",
        {{"id", item_id}, {"status", {{"enum", statuses}, {"type", "string"}}}}, {"id", "status"}));
    // Tags are required, but an empty array satisfies the schema, so replacing them with none has
    // to be asked for outright.
    list.push_back(tool("set_media_tags", "Replaces an item's tags.", {{"id", item_id}, {"tags", strings}}, {"id", "tags"}));
    list.push_back(tool("set_media_notes", "Replaces an item's notes: an outline, a script, what is left to do.",
        {{"id", item_id}, {"notes", plain_text}}, {"id", "notes"}));
    // A copy, so that the description added next belongs to the paths alone and not to the tags,
    // which share the same list schema.
    Json paths = strings;
    paths["description"] = "Absolute paths.";
    list.push_back(tool("add_media",
        "Adds video, audio or picture files to the library where they are (nothing is copied), as ready. Files "
        "already in it are left out.",
        {{"paths", std::move(paths)}}, {"paths"}));
    return list;
}

}  // namespace desktop_kit::mcp::library_tools
