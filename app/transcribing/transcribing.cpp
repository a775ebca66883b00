/*
 * Turns a take's screen.mov into a saved transcript.json with chapters, and loads that file again
 * on request. The short transcribe fetches the gateway access and calls the long one, which checks
 * the language, transcribes, finds chapters and saves last. Because saving is the final step, a
 * refusal, a failure or a cancellation before it leaves the earlier transcript in place.
 */
#include "app/transcribing/transcribing.h"

#include <algorithm>

#include "app/shell/settings.h"
#include "base/text.h"
#include "core/project.h"
#include "core/transcript_chapters.h"
#include "transcribe/answer.h"

namespace quillora::transcribing {
namespace fs = std::filesystem;
namespace gateway = quillora_transcribe::gateway;

namespace {

// Segments holding only white space don't count, so a transcript can have segments and still have
// no words.
bool has_words(const Transcript& transcript) {
    return std::any_of(transcript.segments.begin(), transcript.segments.end(),
                       [](const auto& segment) { return !base::text::trim(segment.text).empty(); });
}

}  // namespace

// Reads the settings on each call, so a region changed there applies from the next request.
std::string region() { return std::string(settings::region_id(settings::Settings::load().ai_region)); }

std::optional<Transcript> load(const fs::path& take) { return Transcript::load(take / "transcript.json"); }

Outcome<Transcript> transcribe(const fs::path& take, const std::optional<std::string>& language,
                               quillora_transcribe::Progress& progress, const std::atomic<bool>& cancel,
                               const gateway::Access& access) {
    // Checked before any work: the code travels verbatim in a form field.
    std::optional<std::string> code;
    if (language) {
        // A code of only spaces comes back as no code, which leaves the language to be detected.
        auto checked = quillora_transcribe::language_code(*language);
        if (!checked) return std::unexpected(checked.error().text);
        code = *checked;
    }
    const quillora_transcribe::Options options{
        .credential = access.credential,
        .region = region(),
        .language = code,
        .gateway = access.base,
        .limits = access.limits,
    };
    const auto project = quillora_core::project::Project::load(take / "project.json");
    // A missing or damaged project isn't an error: 0 means unknown, and the duration is then taken
    // from the segments.
    const double project_duration = project ? project->duration : 0;

    auto transcript = quillora_transcribe::transcribe(take / "screen.mov", options, progress, cancel);
    if (!transcript) return std::unexpected(transcript.error().text);

    // An answer without words must not replace a transcript with words (and its named chapters).
    if (!has_words(*transcript))
        if (auto had = load(take); had && has_words(*had))
            return std::unexpected(std::string("zuro heard no words in this recording; the transcript you had is kept."));

    double duration = project_duration > 0 ? project_duration : 0;
    // With an unknown duration and a last segment ending at 296 s, chapters are sought over 296 s.
    // Without segments it stays 0.
    if (!(duration > 0) && !transcript->segments.empty()) duration = transcript->segments.back().end;
    transcript->chapters = quillora_core::transcript::detect_chapters(transcript->segments, duration);
    if (auto saved = transcript->save(take / "transcript.json"); !saved)
        return std::unexpected("Couldn't save the transcript: " + saved.error().text);
    // Moves the transcript out of its wrapper; returning it without the move would copy all the
    // segments.
    return std::move(*transcript);
}

Outcome<Transcript> transcribe(const fs::path& take, const std::optional<std::string>& language,
                               quillora_transcribe::Progress& progress, const std::atomic<bool>& cancel) {
    return transcribe(take, language, progress, cancel, gateway::access());
}

}  // namespace quillora::transcribing
