/*
 * Builds the JSON catalogue of tools an assistant can call, where an entry holds a name, a
 * description and an input schema. Small helpers stack up the schemas: typed makes a bare one,
 * with, array_of and object_of extend or wrap it, and tool sets the result beside its name and
 * description. build assembles the whole list, tools keeps it for the life of the process, and
 * served keeps a second list, filtered by is_built. Both return copies, so a caller can change
 * what it gets without touching the kept lists. Accepted sizes, frame rates and some recording
 * defaults are filled into the text from the settings when the list is built.
 */
#include "app/mcp/tools.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "app/mcp/call.h"
#include "app/remote/remote_defaults.h"
#include "export/job/settings.h"

namespace quillora::mcp::tools {
using desktop_kit::mcp::Json;
using quillora_export::Format;

namespace {

// One property schema of a type, with its description when there is one.
Json typed(std::string_view type, std::string_view description = {}) {
    // The inner braces are one key and its value, so this starts an object with a single member,
    // such as {"type": "number"}, that the other helpers can add keys to.
    Json schema{{"type", type}};
    // An empty description counts as none: the key is left out altogether, so the assistant never
    // reads a blank one.
    if (!description.empty()) schema["description"] = description;
    return schema;
}

// Adds keys to a finished schema, or replaces those it already has. The schema comes in by value,
// so a shared constant passed here stays as it was. For instance with(typed("integer"),
// {{"minimum", 1}}) gives {"type": "integer", "minimum": 1}. Use it for limits, enums and anything
// else the other helpers have no parameter for.
Json with(Json schema, std::initializer_list<std::pair<const char*, Json>> members) {
    // The members of an initializer_list are const, so each value is copied into the schema and
    // can't be moved. If a key is given twice, the later one wins.
    for (auto& [key, value] : members) schema[key] = value;
    return schema;
}

// The description is the list's own; one for the members has to be in items already. No length is
// set, so an empty list fits the schema unless the caller adds limits through with, as
// background_gradient does with minItems and maxItems both 2.
Json array_of(Json items, std::string_view description = {}) {
    Json schema = typed("array", description);
    schema["items"] = std::move(items);
    return schema;
}

// Every object says it holds no names beyond its own: the tools refuse any other.
Json object_of(Json properties, std::initializer_list<std::string_view> required = {}) {
    // The names in required must be spelled as in properties, and nothing here compares them. With
    // additionalProperties false, a misspelled one would ask for a name the same schema forbids,
    // and no arguments could fit. Nested objects need their own call to this helper, because
    // additionalProperties covers one level and isn't passed down to members.
    Json schema{{"type", "object"}, {"properties", std::move(properties)}, {"additionalProperties", false}};
    // With nothing required the key is left out, not written as an empty list. That is how
    // start_recording, stop_recording and cancel_recording can be called with no arguments.
    if (required.size()) {
        // Set up as an array first, so that a single name still comes out as a list: {"take"}
        // becomes ["take"].
        schema["required"] = Json::array();
        for (auto name : required) schema["required"].push_back(name);
    }
    return schema;
}

// The three keys are the ones the Model Context Protocol gives a tool, so their spelling is fixed,
// inputSchema with its capital S included. The description is a std::string by value because some
// are put together by filled and can be moved in, while the plain literals convert on the way.
Json tool(std::string_view name, std::string description, Json input) {
    return Json{{"name", name}, {"description", std::move(description)}, {"inputSchema", std::move(input)}};
}

// Puts the values in place of the "{}" marks, left to right. The marks carry no numbers, so the
// order of the values has to follow the order of the sentence: in "{} for MP4, {} for GIF" the MP4
// value comes first. With fewer values than marks, the marks left over stay in the text as they
// are; values beyond the last mark are dropped. Neither is reported, so count both when editing a
// description.
std::string filled(std::string_view text, std::initializer_list<std::string> values) {
    std::string out;
    auto value = values.begin();
    for (size_t at = 0; at < text.size(); ++at) {
        // Near the end of the text compare looks at what is left, so a lone "{" as the last
        // character is no match and nothing is read past the end. Once the values run out, this
        // test fails and a mark is copied like other text.
        if (text.compare(at, 2, "{}") == 0 && value != values.end()) {
            // The value goes straight to out and isn't scanned again, so a "{}" inside a value
            // would stay as it is.
            out += *value++;
            // Steps over the closing brace; the loop's own step passes the opening one. In
            // "Default {}." the mark starts at 8, this moves to 9, and the loop goes on at 10 with
            // the full stop. Without it a stray "}" would follow each value.
            ++at;
        } else {
            out += text[at];
        }
    }
    return out;
}

// These two turn the export settings' own lists into text, so the descriptions name the values
// those settings accept for a format. Both are read while build runs, which means once per
// process.
std::string sizes(Format format) { return quillora_export::listed(quillora_export::accepted_sizes(format)); }
std::string rates(Format format) { return quillora_export::listed(quillora_export::accepted_rates(format)); }

// This constant and the two after it are set up during static initialization, before build copies
// them into the schemas. Don't call tools or served from the initializer of a global in another
// source file: the order between files isn't fixed, and these could still be null.
const Json take = typed("string");
// For the places where an existing zoom, area or clip is picked by its number. The numbering
// starts at 1, so the minimum keeps an assistant from sending 0 for the first one.
const Json whole_from_1 = with(typed("integer"), {{"minimum", 1}});
// For tools without arguments. Json::object() matters: a default Json is null, and "properties"
// would then be null where a schema needs an object. As no other names are allowed, the one value
// that fits is an empty object.
const Json no_properties = object_of(Json::object());

// Both ends belong to the range, so 0 and 1 themselves fit. It serves positions and sizes given as
// a share of the screen, which keeps them independent of the recording's pixels: an x of 0.5 is
// the middle at whatever resolution.
Json fraction(std::string_view description) {
    return with(typed("number", description), {{"minimum", 0}, {"maximum", 1}});
}

// The schema for one hidden area, in two forms that share their fields. With update true it
// changes an area already there: its number is required and the rest may be left out, so {"mask":
// 2, "x": 0.1} fits. With update false it describes a new area, where both times and the whole
// rectangle are required and the same example fails, as "mask" isn't a known name and "start" is
// missing.
Json mask_item(bool update) {
    // Fields common to both forms; a new one added here appears in updates and additions alike.
    // The limits apply to each number alone: an x of 0.8 with a w of 0.5 fits the schema though
    // together they pass the right edge.
    Json properties{
        {"start", typed("number")},
        {"end", typed("number")},
        {"x", fraction("Left edge, from the screen's left (0) to right (1).")},
        {"y", fraction("Top edge, from top (0) to bottom (1).")},
        {"w", fraction("Width, as a fraction of the screen's.")},
        {"h", fraction("Height, as a fraction of the screen's.")},
        {"cover", with(typed("string", "Default solid: nothing is left of what's under it. A blur can give away short "
                                       "text or numbers."),
                       {{"enum", {"solid", "blur"}}})},
    };
    // The number is added for updates only. An area that is being added has none yet, and leaving
    // the name out makes the schema refuse it there.
    if (update) {
        properties["mask"] = whole_from_1;
        return object_of(std::move(properties), {"mask"});
    }
    // cover is the one field not required, since its description gives a default. Making a further
    // field optional takes a default in its description too, or the assistant can't know what
    // leaving it out means.
    return object_of(std::move(properties), {"start", "end", "x", "y", "w", "h"});
}

// Lists the tools in the order tools and served keep. Names of arguments and enum values are a
// contract with the handlers, which look them up by the same strings: get_transcript compares
// format with text, srt, vtt and chapters, and set_chapters reads chapters, detect and
// name_with_ai. Rename one here and there together. Descriptions are what the assistant plans
// with, so rules a schema doesn't express go there, such as updates being applied before removals
// and additions, with numbers taken from before the call.
Json build() {
    // Shared by export and export_clip, so both offer the same choices. Their defaults differ and
    // stand in each tool's own description: off for export, and for export_clip burned when there
    // is a transcript.
    const Json captions_enum = Json::array({"off", "files", "burned"});
    // Some choices in the list look loose but have a reason. export names its sizes and frame
    // rates in text and not as an enum, because one field serves both MP4 and GIF, whose lists are
    // given separately. export_clip requires start and end but not take, as video can stand in for
    // it. The source of start_recording gets its description through with, since object_of has no
    // parameter for one, and requires just kind; which other fields go with a kind is told in
    // their descriptions. Defaults typed out as digits, such as 1920, don't follow the settings
    // and need editing by hand.
    return Json::array({
        tool("list_takes",
             "Every take in the library, by name in reverse order, so takes named by their recording time come newest "
             "first: its length, the video's length after cuts and speed, its zooms, "
             "its size on disk, and the videos exported from it.",
             no_properties),
        tool("import_video",
             "Makes a take of a video made elsewhere (MP4, MOV or M4V, by its absolute path): it's copied into the "
             "library, with no cursor or clicks, so it takes a background, frame shape, cuts, speed, music and zooms "
             "set by hand, then export and send_to_fennoway as any take. Returns the new take as get_take does.",
             object_of({{"file", typed("string")}}, {"file"})),
        tool("get_take",
             "One take in full: its zooms, its hidden areas, its clips (and which are left out), its blank cutting, its "
             "style, speed and frame shape, its noise reduction, and how many clicks were recorded.",
             object_of({{"take", take}}, {"take"})),
        tool("set_zooms",
             "Edits the zooms. Zooms are numbered from 1 as get_take lists them before this call; updates are applied "
             "first, then removals, then additions (which never overlap another zoom: one starting inside one is "
             "refused). suggest replaces every zoom with the ones suggested from the clicks, before anything else.",
             object_of(
                 {
                     {"take", take},
                     {"suggest", typed("boolean")},
                     {"update", array_of(object_of({{"zoom", whole_from_1},
                                                    {"start", typed("number")},
                                                    {"end", typed("number")},
                                                    {"scale", typed("number")},
                                                    {"x", typed("number")},
                                                    {"y", typed("number")}},
                                                   {"zoom"}))},
                     {"remove", array_of(whole_from_1)},
                     {"add", array_of(object_of({
                                 {"start", typed("number")},
                                 {"end", typed("number")},
                                 {"scale", with(typed("number", "2 shows half the screen's width. Default 1.8."),
                                                {{"minimum", 1}, {"maximum", 4}})},
                                 {"x", fraction("What to center on, from the screen's left (0) to right (1).")},
                                 {"y", fraction("From top (0) to bottom (1).")},
                             }))},
                 },
                 {"take"})),
        tool("set_masks",
             "Hides rectangles of the screen from the video between two moments, for something confidential on "
             "screen. Numbered from 1 as get_take lists them before this call; updates are applied first, then "
             "removals, then additions, which may overlap. An area stays still on the screen and on a moment past "
             "both ends; it follows zooms by itself, not content that scrolls. Only exports are covered: not the "
             "recording in the take's folder, what is said, or the transcript and captions.",
             object_of({{"take", take},
                        {"update", array_of(mask_item(true))},
                        {"remove", array_of(whole_from_1)},
                        {"add", array_of(mask_item(false))}},
                       {"take"})),
        tool("set_clips",
             "Splits the recording into clips and leaves clips out of the video, or puts them back. Splits come first; "
             "clips are then numbered from 1 as they are after the splits. keep_from leaves out everything before "
             "that time, keep_until everything after.",
             object_of({{"take", take},
                        {"split_at", array_of(typed("number"))},
                        {"remove", array_of(whole_from_1)},
                        {"restore", array_of(whole_from_1)},
                        {"keep_from", typed("number")},
                        {"keep_until", typed("number")}},
                       {"take"})),
        tool("set_blanks",
             "Cuts the pauses where nobody speaks, or stops cutting them. The first time, the recording's sound is "
             "measured with ffmpeg (a few seconds).",
             object_of({{"take", take},
                        {"on", typed("boolean")},
                        {"threshold_db", typed("number", "Quieter than this is silence. Default -45.")},
                        {"min_pause_secs", typed("number", "Shorter pauses stay. Default 1.")}},
                       {"take", "on"})),
        tool("set_style",
             "Changes the look, the playback speed and whether background noise is taken out of the voice. Only the "
             "fields given change.",
             object_of(
                 {
                     {"take", take},
                     {"background_color", typed("string", "A CSS colour, e.g. #18181b.")},
                     {"background_gradient",
                      with(array_of(typed("string"), "Top and bottom CSS colours."), {{"minItems", 2}, {"maxItems", 2}})},
                     {"padding", with(typed("number", "Space around the recording, as a fraction of the frame's shorter side."),
                                      {{"minimum", 0}, {"maximum", 0.3}})},
                     {"radius", with(typed("number", "Corner radius, same unit."), {{"minimum", 0}, {"maximum", 0.1}})},
                     {"shadow", typed("boolean")},
                     {"aspect", with(typed("string"), {{"enum", {"screen", "16:9", "9:16", "1:1"}}})},
                     {"cursor_scale", with(typed("number"), {{"minimum", 0.5}, {"maximum", 4}})},
                     {"cursor_smoothing", with(typed("number", "Seconds the pointer's path is averaged over."),
                                               {{"minimum", 0}, {"maximum", 0.5}})},
                     {"click_effect", typed("boolean")},
                     {"hide_idle_cursor", typed("boolean")},
                     {"speed", with(typed("number"), {{"enum", {1.0, 1.25, 1.5, 2.0, 3.0}}})},
                     {"reduce_noise", typed("boolean", "Takes steady background noise (a fan, hum, room hiss) out of "
                                                       "the voice at export, never out of the music.")},
                     {"noise_strength",
                      with(typed("number", "How strongly, from 0 (lightly) to 1. Default 0.5; giving it turns "
                                           "reduce_noise on."),
                           {{"minimum", 0}, {"maximum", 1}})},
                 },
                 {"take"})),
        tool("export",
             filled("Writes the video next to the take's folder, as an MP4 (with sound, unless mute) or a GIF (silent, "
                    "looping), named after the take, its size, frame rate, shape, speed, whether the blanks are cut, "
                    "whether it is muted and the time of the export, so it never replaces an earlier one; name sets "
                    "another name. Takes about as long as the video on a recent computer; ffmpeg is downloaded first if "
                    "none is installed. Sizes are pixels along the longer side: {} for MP4, {} for GIF.",
                    {sizes(Format::Mp4), sizes(Format::Gif)}),
             object_of(
                 {
                     {"take", take},
                     {"format", with(typed("string"), {{"enum", {"mp4", "gif"}}})},
                     {"size", typed("integer", "Default 1920 for MP4, 960 for GIF.")},
                     {"fps", typed("integer", filled("{} for MP4 (default 30), {} for GIF (default 15).",
                                                     {rates(Format::Mp4), rates(Format::Gif)}))},
                     {"name", typed("string", "The file's name, without extension. A file of that name is replaced.")},
                     {"mute", typed("boolean", "For MP4: leaves out the recording's sound and the music. Default false.")},
                     {"captions",
                      with(typed("string", "For MP4, from the take's transcript (transcribe first): files writes .srt, "
                                           ".vtt and .chapters.txt beside the video; burned also draws the captions "
                                           "into the picture. Default off."),
                           {{"enum", captions_enum}})},
                 },
                 {"take", "format"})),
        tool("export_clip",
             "Writes a short clip of a take as an MP4 next to its folder, for TikTok, Reels or Shorts: start and end "
             "are seconds of the take's exported video (after its cuts and speed), such as the clip times Fennoway's "
             "Repurpose suggests. The take's own edit is left as it is; zooms, cuts and style inside the clip are "
             "kept. Vertical (9:16) with the captions drawn in by default. Give the take, or the exported video the "
             "times are from (Fennoway's repurposed_from). Attach the file to its draft with Fennoway's update_post "
             "(media).",
             object_of(
                 {
                     {"take", take},
                     {"video", typed("string", "An exported MP4 of the take, as an absolute path: its take is found from it.")},
                     {"start", typed("number", "Seconds into the exported video.")},
                     {"end", typed("number", "Seconds into the exported video.")},
                     {"aspect", with(typed("string", "Default 9:16."), {{"enum", {"9:16", "1:1", "16:9", "screen"}}})},
                     {"size", typed("integer", filled("Pixels along the longer side, {}. Default 1920.", {sizes(Format::Mp4)}))},
                     {"captions", with(typed("string", "Default burned when the take has a transcript, off otherwise."),
                                       {{"enum", captions_enum}})},
                     {"name", typed("string", "The file's name, without extension.")},
                 },
                 {"start", "end"})),
        tool("transcribe",
             "Transcribes what is said in the take with the AI gateway zuro, finds its chapters and keeps both with "
             "the take, in place of any earlier transcript. With the microphone and the computer's sound on separate "
             "tracks, each line says who speaks (You or Guest). Takes a few seconds per minute of recording.",
             object_of({{"take", take},
                        {"language", typed("string", "A language code like en or fr, when known; default: detected.")}},
                       {"take"})),
        tool("get_transcript",
             "The take's transcript: as prose (text, the default), as SRT or WebVTT captions in the exported video's "
             "time (after cuts and speed), or its chapters as a YouTube description lists them.",
             object_of({{"take", take}, {"format", with(typed("string"), {{"enum", {"text", "srt", "vtt", "chapters"}}})}},
                       {"take"})),
        tool("set_chapters",
             "Replaces the take's chapters with the ones given (times in seconds of the recording, the first one at "
             "its start), finds them again from what is said (detect), or has the AI gateway zuro title them "
             "(name_with_ai). YouTube needs at least 3, each 10 seconds or longer.",
             object_of({{"take", take},
                        {"chapters", array_of(object_of({{"start", typed("number")}, {"title", typed("string")}},
                                                        {"start", "title"}))},
                        {"detect", typed("boolean")},
                        {"name_with_ai", typed("boolean")}},
                       {"take"})),
        tool("send_to_fennoway",
             "Opens Fennoway's Repurpose window with an exported video and its captions filled in, for a blog draft or "
             "outline, clips and social posts in the site's voice. The video must have been exported with captions. "
             "Nothing is written in Fennoway until the person confirms there.",
             object_of({{"take", take},
                        {"file", typed("string", "The exported MP4's path; default the take's newest export with captions.")}},
                       {"take"})),
        tool("list_sources",
             "What can be recorded: the displays (main first), the windows by app, and the microphones, with the ids "
             "start_recording takes. Whether this computer can record a window or a region, and the computer's sound.",
             no_properties),
        tool("start_recording",
             filled("Starts recording, as the person would from Quillora's tray icon: the tray icon counts down, then "
                    "shows the recording with Stop Recording. Answers once the first frame is written, with the "
                    "recording_id, which is also the take's name. Quillora's own windows show in a display's "
                    "recording. Fails if a recording is already in progress, if the person turned off recording from "
                    "Claude or Codex in Quillora, or when the screen can't be recorded: on X11 when no display "
                    "opens, on Wayland when the desktop's screen sharing is missing or the person declines it (the "
                    "error says what to do). On Wayland the desktop may first ask the person what to share. Sound "
                    "comes through the sound server (PulseAudio, or PipeWire's PulseAudio service): without one the "
                    "recording has none, and a microphone_device can't be used. Stops by itself after "
                    "max_duration_secs (default {}).",
                    {std::to_string(quillora::remote::default_max_duration_secs)}),
             object_of({
                 {"source",
                  with(object_of(
                           {
                               {"kind", with(typed("string"), {{"enum", {"display", "window", "region"}}})},
                               {"display_id", typed("integer", "For a display, from list_sources. Default: the one the pointer is on.")},
                               {"window_id", typed("integer", "For a window, from list_sources.")},
                               {"app", typed("string", "For a window: the app's name, instead of window_id. Its window on screen is recorded.")},
                               {"x", typed("number", "For a region, in points from the main display's top-left, as list_sources gives the displays.")},
                               {"y", typed("number")},
                               {"width", typed("number")},
                               {"height", typed("number")},
                           },
                           {"kind"}),
                       {{"description", "What to record. Default: the whole display the pointer is on."}})},
                 {"microphone", typed("boolean", "Default true.")},
                 {"microphone_device", typed("string", "A microphone's device or name from list_sources. Default: the system's.")},
                 {"system_audio", typed("boolean", "Also the sound apps play. Default: as set in Quillora.")},
                 {"countdown_secs", with(typed("integer", filled("Default {}.", {std::to_string(quillora::remote::default_countdown_secs)})),
                                         {{"minimum", 0}, {"maximum", 10}})},
                 {"max_duration_secs",
                  with(typed("integer", filled("Default {}.", {std::to_string(quillora::remote::default_max_duration_secs)})),
                       {{"minimum", 1}, {"maximum", 7200}})},
                 {"name", typed("string", "The take's folder name. Default: the date and time it starts.")},
             })),
        tool("stop_recording",
             "Stops the recording and saves it as a take, ready for set_zooms (whose suggested zooms are already in) "
             "and export. Answers once saved, which can take a few seconds: the take's name, its length, the clicks "
             "recorded, the frames a busy computer could not keep (dropped_frames), what of its sound was lost (sound_lost, "
             "in the words Quillora shows the person) and why it stopped. A recording that already stopped (the person stopped it, or "
             "max_duration_secs) gives its take. Only recordings started with start_recording can be stopped here.",
             object_of({{"recording_id", typed("string", "From start_recording. Default: the one in progress.")}})),
        tool("recording_status",
             "Whether Quillora is idle, counting down, recording or saving; what, since when, who started it and its "
             "recording_id; whether recording from here is turned on; and how the last recording started here ended.",
             no_properties),
        tool("cancel_recording",
             "Stops the recording started with start_recording and moves it to the Trash, so no take is left. During "
             "the countdown, nothing was recorded.",
             object_of({{"recording_id", typed("string", "Default: the one in progress.")}})),
    });
}

}  // namespace

// The first call pays for building the list; later calls copy it. A local static is set up once
// even when several threads arrive together, so no lock is needed here.
Json tools() {
    // Built once: "tools/list" asks for it on every request.
    static const Json catalogue = build();
    // Returned by value, so this is a deep copy of the whole catalogue. Keep the result in a
    // variable when it's needed more than once.
    return catalogue;
}

// Filters the catalogue by is_built and keeps the result, so is_built is asked about each tool
// once per process and a later change in its answer would not show. Tools keep their order, since
// they are tested and appended one by one.
Json served() {
    static const Json list = [] {
        // Starts as an empty array so that, if no tool passed the test, the answer would still be
        // a list and not null.
        Json out = Json::array();
        // tools returns a temporary copy, which the range-based for keeps alive until the loop
        // ends, so t stays valid throughout. Reading "name" without a check relies on tool having
        // set it to a string: on a const Json, a missing key is not something the lookup handles.
        for (const Json& t : tools())
            if (is_built(t["name"].get_ref<const std::string&>())) out.push_back(t);
        return out;
    }();
    return list;
}

}  // namespace quillora::mcp::tools
