/*
 * Turns the arguments of two tools into export settings, a file name and a path, then runs the
 * export pipeline and reports the file it made. Both tools locate a take first, refuse unusable
 * arguments before the pipeline starts, and meet in exported(), which keeps the stop guard and the
 * export mark for the length of the run. The whole-take tool hands over no project, only the
 * folder, while the clip tool hands over a changed copy that exists in memory alone. A generated
 * name is built from the same settings the export runs with, so the settings must be complete
 * before the name is made.
 */
#include "app/mcp/export_tools.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <system_error>

#include "app/mcp/args.h"
#include "app/mcp/figures.h"
#include "app/mcp/one_take.h"
#include "app/mcp/stopping.h"
#include "app/transcribing/transcribing.h"
#include "export/common/paths.h"
#include "export/compact/export_mark.h"
#include "export/job/export.h"
#include "export/job/naming.h"

namespace quillora::mcp::exporting {
namespace fs = std::filesystem;
using one_take::Take;
using quillora_export::Captions;
using quillora_export::Format;
using quillora_export::Settings;

namespace {

// localtime_r fills the caller's own struct, so no static buffer is shared with other threads as
// it would be with localtime.
std::tm local_now() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm;
}

// Compares at 64 bits, before the callers narrow the value to uint32_t. 4294969216 (2^32 + 1920)
// therefore doesn't pass as 1920, and the later casts lose nothing.
bool contains(std::span<const uint32_t> values, uint64_t value) {
    for (auto v : values)
        if (v == value) return true;
    return false;
}

// The `captions` argument: absent gives the fallback; an unknown text is refused.
base::Result<Captions> captions_of(const Json& arguments, Captions fallback) {
    auto given = args::text(arguments, "captions");
    if (!given) return fallback;
    auto captions = quillora_export::captions_from_key(*given);
    if (!captions) return base::fail("captions is off, files or burned, not " + *given);
    return *captions;
}

// The name from the `name` argument, or none when it is absent.
base::Result<std::optional<std::string>> typed_name(const Json& arguments, Format format) {
    auto typed = args::text(arguments, "name");
    if (!typed) return std::nullopt;
    auto cleaned = quillora_export::clean_export_name(*typed, format);
    // A typed name of which cleaning leaves nothing is refused. Returning none here would look
    // like an absent argument and silently give the generated name.
    if (!cleaned) return base::fail("name is empty");
    return cleaned;
}

// Runs the pipeline and answers "file", "size_mb", "took_secs" and, with captions, the caption
// files that exist.
Answer exported(const fs::path& take, const quillora_core::project::Project* project, const fs::path& path,
                const Settings& settings) {
    const auto started = std::chrono::steady_clock::now();
    quillora_export::Progress progress;  // an assistant's export shows no progress
    quillora_export::Result<void> done;
    {
        // Counts this export as running until the block closes. A signal raises the cancel flag
        // passed below, and the watching thread then gives the count up to 4.5 seconds to reach
        // zero, which is the pipeline's time to remove its files. Declared before the mark, so it
        // is destroyed after it and the mark's release is covered too.
        stopping::Exporting running;
        // A compaction in the window stops until the export ends.
        auto marked = quillora_export::export_mark::hold(quillora_export::export_mark::file());
        done = project ? quillora_export::export_project(take, *project, path, settings, progress, stopping::cancel())
                       : quillora_export::export_video(take, path, settings, progress, stopping::cancel());
    }
    if (!done) return base::fail(quillora_export::text(done.error()));
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    std::error_code ec;
    // The error_code form doesn't throw: the export has already succeeded, so an unreadable size
    // is reported as 0.0 and the answer is still given.
    const uintmax_t bytes = fs::file_size(path, ec);
    Json answer{{"file", quillora_export::paths::text_of(path)},
                {"size_mb", ec ? 0.0 : size_mb(bytes)},
                {"took_secs", took.count()}};
    if (settings.captions != Captions::Off) {
        Json files = Json::array();
        for (const auto& file : quillora_export::caption_files(path))
            if (std::error_code e; fs::is_regular_file(file, e)) files.push_back(quillora_export::paths::text_of(file));
        answer["captions"] = std::move(files);
    }
    return answer;
}

std::string one_decimal(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", value);
    return buf;
}

}  // namespace

// Rounds in units of 100,000 bytes, which are tenths of a megabyte: 1,250,000 bytes give 12.5,
// rounded to 13, so 1.3.
double size_mb(uintmax_t bytes) { return std::round(static_cast<double>(bytes) / 100000.0) / 10.0; }

Answer export_take(const Json& arguments) {
    auto take = TRY(Take::from(arguments));
    auto format_text = args::text(arguments, "format");
    if (!format_text || (*format_text != "mp4" && *format_text != "gif")) return base::fail("format is mp4 or gif");
    const Format format = *format_text == "mp4" ? Format::Mp4 : Format::Gif;
    const auto sizes = quillora_export::accepted_sizes(format);
    const auto rates = quillora_export::accepted_rates(format);

    Settings settings;
    settings.format = format;
    settings.width = format == Format::Mp4 ? 1920 : 960;
    settings.fps = format == Format::Mp4 ? 30 : 15;
    if (auto size = args::whole(arguments, "size")) {
        if (!contains(sizes, *size)) return base::fail("size is one of " + quillora_export::listed(sizes) + " for this format");
        settings.width = static_cast<uint32_t>(*size);
    }
    if (auto fps = args::whole(arguments, "fps")) {
        if (!contains(rates, *fps)) return base::fail("fps is one of " + quillora_export::listed(rates) + " for this format");
        settings.fps = static_cast<uint32_t>(*fps);
    }
    settings.muted = args::boolean(arguments, "mute").value_or(false);
    // Only a true `mute` is refused for a GIF; false passes. This comes before the captions are
    // looked at, so a GIF asked for with both gets this message.
    if (settings.muted && format == Format::Gif) return base::fail("mute is for MP4: a GIF never has sound");
    settings.captions = TRY(captions_of(arguments, Captions::Off));
    if (settings.captions != Captions::Off) {
        if (format == Format::Gif) return base::fail("captions are for MP4");
        if (!quillora::transcribing::load(take.folder))
            return base::fail("the take has no transcript yet: call transcribe first");
    }

    auto name = TRY(typed_name(arguments, format));
    if (!name) {
        // The project is read here only to build a name, so with a typed name this function never
        // loads it.
        auto project = TRY(take.project());
        name = quillora_export::export_name(take.name(), settings, project.style.aspect, project.blanks.has_value(),
                                            local_now(), project.speed);
    }
    const fs::path path = quillora_export::export_path(take.folder, *name, format);
    return exported(take.folder, nullptr, path, settings);
}

Answer export_clip(const Json& arguments) {
    auto located = Take::from(arguments);
    // The `video` argument is tried after any failure of `take`, not just a missing one. When both
    // fail, the caller sees the message about `video`: a misspelt take with no video gives "give
    // take or video".
    if (!located) located = Take::of_video(arguments);
    auto take = TRY(std::move(located));

    auto start = args::number(arguments, "start");
    auto end = args::number(arguments, "end");
    // Written as a negated comparison so that a NaN on either side is refused along with equal or
    // reversed times.
    if (!start || !end || !(*end > *start)) return base::fail("start and end are seconds of the video, end after start");

    auto project = TRY(take.project());
    auto clip = project.clipped(*start, *end);
    if (!clip)
        return base::fail(figures::shortest(*start) + "\u2013" + figures::shortest(*end) +
                          " s isn't in the video, which is " + one_decimal(project.video_duration()) + " s long");

    // The aspect is set on the clipped copy only. Without the argument a clip is upright, whatever
    // the take's own style says.
    if (auto aspect = args::text(arguments, "aspect")) clip->style.aspect = TRY(one_take::aspect_of(*aspect));
    else clip->style.aspect = quillora_core::project::Aspect::Portrait9x16;

    Settings settings;  // MP4, 30 frames a second, not muted
    const auto sizes = quillora_export::accepted_sizes(Format::Mp4);
    if (auto size = args::whole(arguments, "size")) {
        if (!contains(sizes, *size)) return base::fail("size is one of " + quillora_export::listed(sizes));
        settings.width = static_cast<uint32_t>(*size);
    }
    const bool transcribed = quillora::transcribing::load(take.folder).has_value();
    // The default follows the transcript: burned captions when there is one, none otherwise. The
    // refusal below is thus reached only when captions were asked for explicitly.
    settings.captions = TRY(captions_of(arguments, transcribed ? Captions::Burned : Captions::Off));
    if (settings.captions != Captions::Off && !transcribed)
        return base::fail("the take has no transcript yet: call transcribe first, or captions off");

    auto name = TRY(typed_name(arguments, Format::Mp4));
    if (!name) {
        const std::string take_name = take.name();
        // The generated name is taken to begin with the take's name: that many bytes are cut off
        // and the clip's range goes in between, so "Demo" from 12.5 to 20 starts "Demo clip
        // 12.5s-20.0s". Keeping the take's name first, followed by a space, is what lets
        // Take::of_video find the take from the exported file. substr throws if the generated name
        // is ever shorter than the take's.
        std::string full = quillora_export::export_name(take_name, settings, clip->style.aspect, clip->blanks.has_value(),
                                                        local_now(), clip->speed);
        name = take_name + " clip " + one_decimal(*start) + "s-" + one_decimal(*end) + "s" + full.substr(take_name.size());
    }
    const fs::path path = quillora_export::export_path(take.folder, *name, Format::Mp4);
    auto answer = TRY(exported(take.folder, &*clip, path, settings));
    answer["take"] = take.name();
    // Computed from the times asked for, not measured on the file: 12.5 to 20 gives 7.5.
    answer["seconds"] = std::round((*end - *start) * 10.0) / 10.0;
    return answer;
}

}  // namespace quillora::mcp::exporting
