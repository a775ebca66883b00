#pragma once
// A take's transcription, chapter titles and hand-off to Fennoway: what the transcript panel and
// the tool server call, on worker threads of their own. Blocking; no user interface. Failures
// are texts for the person or the assistant.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/transcript.h"
#include "transcribe/gateway.h"
#include "transcribe/transcribe.h"

namespace quillora::transcribing {

using quillora_core::transcript::Chapter;
using quillora_core::transcript::Transcript;
template <class T>
using Outcome = std::expected<T, std::string>;

// Transcribes the take's "screen.mov" in the region of the settings, finds its chapters and
// saves "transcript.json". `language` is trimmed and lower-cased; blanks mean none. A cancel
// gives exactly "Cancelled", and a failure writes nothing.
Outcome<Transcript> transcribe(const std::filesystem::path& take, const std::optional<std::string>& language,
                               quillora_transcribe::Progress& progress, const std::atomic<bool>& cancel);
// The same through a given gateway access instead of the environment's.
Outcome<Transcript> transcribe(const std::filesystem::path& take, const std::optional<std::string>& language,
                               quillora_transcribe::Progress& progress, const std::atomic<bool>& cancel,
                               const quillora_transcribe::gateway::Access& access);

// Has zuro title the chapters of the saved transcript and saves them; answers them as saved.
Outcome<std::vector<Chapter>> name_chapters(const std::filesystem::path& take);
Outcome<std::vector<Chapter>> name_chapters(const std::filesystem::path& take,
                                            const quillora_transcribe::gateway::Access& access);

// The take's "transcript.json"; none when it is missing or not a transcript.
std::optional<Transcript> load(const std::filesystem::path& take);

// Writes the hand-off file "fennoway-repurpose.json" for an exported video with its SubRip
// captions, then opens Fennoway; answers the file written.
Outcome<std::filesystem::path> send_to_fennoway(const std::filesystem::path& video, std::string_view title);

// --- the parts, for the tests and the tool server ---

inline constexpr std::string_view chat_path = "/v1/chat/completions";
inline constexpr size_t chat_answer_limit = 10'485'760;
inline constexpr size_t chapter_text_limit = 1200;  // characters of each chapter sent
inline constexpr std::string_view system_prompt =
    "You title the chapters of a video for its YouTube description. Each title is 2 to 6 words, specific to what "
    "that chapter covers, in the language the chapter is spoken in, without numbering, quotes or a final period.";
inline constexpr std::string_view changed_meanwhile = "The transcript changed meanwhile; name the chapters again.";

// The region id of the saved settings.
std::string region();

// The user prompt: the request for as many titles as chapters, then each chapter's text.
std::string chapters_prompt(const Transcript& transcript);
// The chat request's compact body, keys sorted.
std::string chat_body(std::string_view prompt, std::string_view region);
// The titles in an answer text, one per chapter: trimmed, white space collapsed to one blank,
// final full stops removed.
Outcome<std::vector<std::string>> titles_of(std::string_view answer, size_t chapters);
// A title as stored: trimmed and every run of white space one blank, so it stays on its line.
std::string clean_title(std::string_view title);

// send_to_fennoway with its hand-off folder (none: the system has no configuration folder), the
// time in seconds since 1970 and the maker's site address.
Outcome<std::filesystem::path> send_to_fennoway(const std::filesystem::path& video, std::string_view title,
                                                const std::optional<std::filesystem::path>& folder, uint64_t now,
                                                std::string_view site);

}  // namespace quillora::transcribing
