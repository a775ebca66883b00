/*
 * Builds the JSON that describes one take: its edits, style, click count and exported files. The
 * zooms, masks, clips and style come from the project the caller has already loaded, while the
 * clicks and exports are read from disk during the call. Parts a project may lack, such as blank
 * cutting and noise reduction, get a key only when they are set. The same aspect names serve the
 * answer and the parsing of arguments, so a name printed here is accepted back.
 */
#include <variant>

#include "app/mcp/figures.h"
#include "app/mcp/one_take.h"
#include "base/files.h"
#include "core/clips.h"
#include "export/common/paths.h"
#include "export/job/naming.h"

namespace quillora::mcp::one_take {
namespace fs = std::filesystem;
using figures::round2;
using quillora_core::project::Aspect;
using quillora_core::project::Project;
using quillora_export::paths::text_of;

namespace {

Json background_of(const quillora_core::project::Background& background) {
    using namespace quillora_core::project;
    if (auto* color = std::get_if<Color>(&background)) return Json{{"color", color->color}};
    if (auto* gradient = std::get_if<Gradient>(&background))
        return Json{{"gradient", Json::array({gradient->top, gradient->bottom})}};
    // Anything that is neither a colour nor a gradient must be an Image: std::get throws on
    // another alternative, so a new kind of background needs its own branch above.
    return Json{{"picture", std::get<Image>(background).path}};
}

Json style_of(const quillora_core::project::Style& style) {
    return Json{
        {"background", background_of(style.background)},
        {"padding", round2(style.padding)},
        {"radius", round2(style.radius)},
        {"shadow", style.shadow},
        {"aspect", aspect_name(style.aspect)},
        {"cursor_scale", round2(style.cursor_scale)},
        {"cursor_smoothing", style.cursor_smoothing},
        {"click_effect", style.click_effect},
        {"hide_idle_cursor", style.hide_idle_cursor},
    };
}

// The number of clicks in the pointer log. An hour's log holds close to a million cursor
// samples ahead of its clicks, which its writer puts last: a large log is read from its end,
// and only a log whose end doesn't read as its clicks is read whole.
size_t clicks_of(const Take& take) {
    constexpr size_t tail = 1 << 20;
    // Within the log's bound, as the whole log is read: a take whose log is too large has none.
    auto end = base::files::read_end(take.folder / "events.json", tail, quillora_core::events::max_log_bytes,
                                     base::files::Links::Refuse);
    // A log that can't be read within the bound counts as no clicks, the same as an empty one.
    if (!end) return 0;
    // A full 1,048,576 bytes means the log may start before what was read; anything shorter is
    // cheap to read whole below.
    if (end->size() == tail) {
        // The tail usually starts in the middle of a cursor sample, so everything before the last
        // clicks key is dropped. An empty cursor list put in front makes a complete document
        // again, closed by the log's own final brace.
        size_t key = end->rfind("\"clicks\":[");
        if (key != std::string::npos)
            if (auto log = quillora_core::events::parse("{\"cursor\":[]," + end->substr(key))) return log->clicks.size();
    }
    // Reached by short logs and by long ones whose tail lacks the key or doesn't parse, for
    // example when the clicks alone fill more than the tail.
    return take.events().clicks.size();
}

Json exported_of(const Take& take) {
    Json out = Json::array();
    for (const auto& video : quillora_export::exports_of(take.folder)) out.push_back(text_of(video));
    return out;
}

}  // namespace

std::string_view aspect_name(Aspect aspect) {
    switch (aspect) {
        case Aspect::Source: return "screen";
        case Aspect::Landscape16x9: return "16:9";
        case Aspect::Portrait9x16: return "9:16";
        case Aspect::Square: return "1:1";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new aspect has no case.
    return "screen";
}

base::Result<Aspect> aspect_of(std::string_view text) {
    // A new aspect must be added to this list as well as to aspect_name(), or its name is printed
    // but refused as an argument.
    for (Aspect a : {Aspect::Source, Aspect::Landscape16x9, Aspect::Portrait9x16, Aspect::Square})
        if (text == aspect_name(a)) return a;
    return base::fail("aspect is screen, 16:9, 9:16 or 1:1, not " + std::string(text));
}

Json describe(const Take& take, const Project& project) {
    Json zooms = Json::array();
    for (size_t i = 0; i < project.zooms.size(); ++i) {
        const auto& z = project.zooms[i];
        // Zooms, masks and clips are numbered from 1 in the answer, one more than their index in
        // the project.
        zooms.push_back({{"zoom", i + 1},
                         {"start", round2(z.start)},
                         {"end", round2(z.end)},
                         {"scale", round2(z.scale)},
                         {"x", round2(z.x)},
                         {"y", round2(z.y)}});
    }
    Json masks = Json::array();
    for (size_t i = 0; i < project.masks.size(); ++i) {
        const auto& m = project.masks[i];
        masks.push_back({{"mask", i + 1},
                         {"start", round2(m.start)},
                         {"end", round2(m.end)},
                         {"x", round2(m.x)},
                         {"y", round2(m.y)},
                         {"w", round2(m.w)},
                         {"h", round2(m.h)},
                         {"cover", m.cover == quillora_core::mask::Cover::Blur ? "blur" : "solid"}});
    }
    Json clips = Json::array();
    auto ranges = quillora_core::clips::clips(project.splits, project.duration);
    for (size_t i = 0; i < ranges.size(); ++i) {
        auto [start, end] = ranges[i];
        // is_removed gets the exact bounds, not the rounded ones shown beside it: a clip starting
        // at 3.14159 is listed at 3.14 but looked up at 3.14159.
        clips.push_back({{"clip", i + 1},
                         {"start", round2(start)},
                         {"end", round2(end)},
                         {"left_out", quillora_core::clips::is_removed(project.removed, start, end)}});
    }

    Json out{
        {"take", take.name()},
        {"folder", text_of(take.folder)},
        {"recording_secs", round2(project.duration)},
        {"video_secs", round2(project.video_duration())},
        {"size_px", Json::array({project.width, project.height})},
        {"clicks", clicks_of(take)},
        {"zooms", std::move(zooms)},
        {"masks", std::move(masks)},
        {"clips", std::move(clips)},
        {"speed", project.effective_speed()},
        {"music_pieces", project.music.size()},
        {"style", style_of(project.style)},
        {"exported", exported_of(take)},
    };
    // Cuts can stay in the project after blank cutting is turned off, so it is this setting, not
    // the list of cuts, that decides whether they are reported.
    if (project.blanks) {
        size_t kept = 0;
        // Each keep flag adds 0 or 1, so kept can't exceed the number of cuts and the subtraction
        // below can't wrap: three cuts with one kept give 2 cut and 1 kept.
        for (const auto& cut : project.cuts) kept += cut.keep;
        out["blank_cutting"] = {{"threshold_db", static_cast<double>(project.blanks->threshold_db)},
                                {"min_pause_secs", project.blanks->min_pause_secs},
                                {"pauses_cut", project.cuts.size() - kept},
                                {"pauses_kept", kept}};
    }
    if (project.denoise) out["noise_reduction"] = round2(*project.denoise);
    return out;
}

}  // namespace quillora::mcp::one_take
