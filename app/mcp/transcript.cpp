/*
 * Answers the tool calls that deal with a take's transcript: making it, reading it out, changing
 * its chapters and handing an exported video to Fennoway. Each handler first finds its take from
 * the arguments, and TRY returns early with the error when a step fails. Reading and changing
 * chapters both start from the transcript saved in the take's folder, so transcribe has to come
 * before them. The folder is the shared state: nothing is kept in memory between calls.
 */
#include "app/mcp/transcript.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>

#include "app/mcp/args.h"
#include "app/mcp/figures.h"
#include "app/mcp/one_take.h"
#include "app/transcribing/transcribing.h"
#include "base/numbers.h"
#include "base/text.h"
#include "core/transcript_captions.h"
#include "core/transcript_chapters.h"
#include "export/common/paths.h"
#include "export/job/naming.h"
#include "export/job/settings.h"

namespace quillora::mcp::transcript {
namespace fs = std::filesystem;
using one_take::Take;
using quillora_core::transcript::Chapter;
using quillora_core::transcript::Transcript;
using quillora_export::paths::text_of;

namespace {

constexpr std::string_view no_transcript = "the take has no transcript yet: call transcribe first";

// Gives a transcript of the caller's own: set_chapters changes its copy freely, and the saved one
// stays as it was until save is called.
base::Result<Transcript> saved_transcript(const Take& take) {
    auto loaded = quillora::transcribing::load(take.folder);
    if (!loaded) return base::fail(std::string(no_transcript));
    return std::move(*loaded);
}

// The chapters given, checked, cleaned and in time order, the first at the start.
base::Result<std::vector<Chapter>> given_chapters(const Json& list) {
    // One bad item fails the whole list, and the caller then returns before saving, so the old
    // chapters stay.
    std::vector<Chapter> chapters;
    for (const Json& item : list) {
        auto start = args::number(item, "start");
        if (!start) return base::fail("each chapter has a start, in seconds");
        auto title = args::text(item, "title");
        // A line break in a title would break the chapter list a video description shows.
        std::string cleaned = title ? quillora::transcribing::clean_title(*title) : "";
        if (cleaned.empty()) return base::fail("each chapter has a title");
        // A negative start is raised to 0 and not refused.
        chapters.push_back({*start < 0 ? 0.0 : *start, std::move(cleaned)});
    }
    // Stable, so chapters with equal starts keep the order they were given in.
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const Chapter& a, const Chapter& b) { return base::num::total_less(a.start, b.start); });
    // Starts of 12 and 5 are sorted to 5 and 12, then become 0 and 12. An empty list has no front,
    // hence the test.
    if (!chapters.empty()) chapters.front().start = 0;
    return chapters;
}

// A file whose time can't be read counts as the oldest possible, so it loses to others instead of
// failing the search.
fs::file_time_type modified(const fs::path& file) {
    std::error_code ec;
    auto time = fs::last_write_time(file, ec);
    return ec ? fs::file_time_type::min() : time;
}

// The newest MP4 export whose SubRip captions lie beside it; of two as new, the first by path.
std::optional<fs::path> newest_captioned(const Take& take) {
    std::optional<fs::path> newest;
    fs::file_time_type newest_time;
    for (const auto& video : quillora_export::exports_of(take.folder)) {
        if (video.extension() != ".mp4") continue;
        std::error_code ec;
        // With ec given, a file that can't be checked counts as missing and doesn't throw.
        if (!fs::is_regular_file(quillora_export::caption_files(video)[0], ec)) continue;
        auto time = modified(video);
        // The first match is taken whatever its time, as newest_time means nothing before it.
        // After that only a strictly later time wins, so the order of exports_of settles ties.
        if (!newest || time > newest_time) newest = video, newest_time = time;
    }
    return newest;
}

}  // namespace

Json chapters_json(const std::vector<Chapter>& chapters) {
    Json out = Json::array();
    for (const auto& c : chapters) out.push_back({{"start", figures::round2(c.start)}, {"title", c.title}});
    return out;
}

// Runs to the end before it answers; the progress is handed over but not read here.
Answer transcribe(const Json& arguments) {
    auto take = TRY(Take::from(arguments));
    const auto started = std::chrono::steady_clock::now();
    quillora_transcribe::Progress progress;
    std::atomic<bool> cancel{false};  // nobody calls an assistant's request off
    auto transcribed = quillora::transcribing::transcribe(take.folder, args::text(arguments, "language"), progress, cancel);
    if (!transcribed) return base::fail(transcribed.error());
    // Whole seconds, rounded down: 59.9 gives 59. The steady clock isn't moved by changes to the
    // computer's time.
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    return Json{
        {"take", take.name()},
        {"language", transcribed->language},
        {"lines", transcribed->segments.size()},
        {"words", base::text::split_white(transcribed->text()).size()},
        {"speakers", transcribed->has_speakers()},
        {"chapters", chapters_json(transcribed->chapters)},
        {"took_secs", took.count()},
    };
}

Answer get_transcript(const Json& arguments) {
    auto take = TRY(Take::from(arguments));
    auto t = TRY(saved_transcript(take));
    // Loaded for every format, so a project that can't be read fails even plain text, which uses
    // neither timeline nor speed.
    auto project = TRY(take.project());
    const auto timeline = project.timeline();
    const double speed = project.effective_speed();
    const std::string format = args::text(arguments, "format").value_or("text");
    std::string text;
    // Text carries no times and is taken as it is; the other three are first moved from recording
    // time to the exported video's, after cuts and speed.
    if (format == "text") text = t.text();
    else if (format == "srt") text = quillora_core::transcript::srt(t.in_video(timeline, speed));
    else if (format == "vtt") text = quillora_core::transcript::vtt(t.in_video(timeline, speed));
    else if (format == "chapters") text = quillora_core::transcript::youtube_chapters(t.chapters_in_video(timeline, speed));
    else return base::fail("format is text, srt, vtt or chapters, not " + format);
    return Json{{"take", take.name()}, {"language", t.language}, {"transcript", std::move(text)}};
}

Answer set_chapters(const Json& arguments) {
    auto take = TRY(Take::from(arguments));
    auto t = TRY(saved_transcript(take));
    // Given chapters win over detect. With neither, the chapters stay, which lets name_with_ai
    // title the ones already there.
    if (const Json* given = args::list(arguments, "chapters")) {
        t.chapters = TRY(given_chapters(*given));
    } else if (args::boolean(arguments, "detect").value_or(false)) {
        auto project = TRY(take.project());
        t.chapters = quillora_core::transcript::detect_chapters(t.segments, project.duration);
    }
    // Must come before the naming below: name_chapters gets just the folder, so new chapters reach
    // it through this file. If naming then fails, they stay saved.
    if (auto saved = t.save(take.folder / "transcript.json"); !saved)
        return base::fail("can't save the transcript: " + saved.error().text);
    if (args::boolean(arguments, "name_with_ai").value_or(false)) {
        auto named = quillora::transcribing::name_chapters(take.folder);
        if (!named) return base::fail(named.error());
        t.chapters = std::move(*named);
    }
    return Json{{"take", take.name()}, {"chapters", chapters_json(t.chapters)}};
}

Answer send_to_fennoway(const Json& arguments) {
    auto take = TRY(Take::from(arguments));
    // Trimmed, so a file of nothing but spaces counts as not given and the newest captioned export
    // is used.
    std::string given(base::text::trim(args::text(arguments, "file").value_or("")));
    fs::path video;
    if (!given.empty()) {
        // Cut at a NUL the path would name another file; a relative one would be resolved
        // against this server's folder, which Fennoway doesn't share.
        if (given.find('\0') != std::string::npos)
            return base::fail(given + " isn't there any more: export the take again.");
        if (given.front() != '/') return base::fail("file is the exported video's absolute path");
        video = given;
    } else {
        auto newest = newest_captioned(take);
        if (!newest) return base::fail("no export of this take has captions: export it with captions files or burned first");
        video = *newest;
    }
    auto sent = quillora::transcribing::send_to_fennoway(video, take.name());
    if (!sent) return base::fail(sent.error());
    return Json{{"note", "Fennoway's Repurpose window is open with the video and its transcript"}, {"sent", text_of(video)}};
}

}  // namespace quillora::mcp::transcript
