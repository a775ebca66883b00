#pragma once
// The take's transcript, `transcript.json`: timed segments of what was said, optionally
// labelled with one of two speakers, and the take's chapters, all in recording time.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/blanks.h"

namespace quillora_core::transcript {

using base::Result;

enum class Speaker { You, Guest };

// "You" or "Guest", as shown to people and in caption files.
const char* speaker_name(Speaker speaker);

struct Segment {
    double start = 0;
    double end = 0;
    std::string text;  // may carry blanks at its ends; every reader trims them
    std::optional<Speaker> speaker;
    bool operator==(const Segment&) const = default;
};

struct Chapter {
    double start = 0;  // recording time in the document; video time after chapters_in_video
    std::string title;
    bool operator==(const Chapter&) const = default;
};

// Far above a day of speech (about 10 MiB): a larger file reads as no transcript instead of
// being held whole in memory, and is never written.
inline constexpr size_t max_document_bytes = 64 << 20;

struct Transcript {
    std::string language;  // as the transcription service reported it
    std::string model;
    std::vector<Segment> segments;
    std::vector<Chapter> chapters;  // empty when none were made

    // None when the file is missing, unreadable, too large, a link or not a transcript; callers
    // treat that as a take without transcript.
    static std::optional<Transcript> load(const std::filesystem::path& path);
    // Writes the whole file through an atomic replace. A transcript holding a number that is not
    // finite, or one larger than max_document_bytes, is refused (it could not be read back) and
    // the old file stays.
    Result<void> save(const std::filesystem::path& path) const;

    bool has_speakers() const;
    // The readable text: paragraphs at speaker changes and pauses over 2 s, speakers named
    // only when two occur; no final line feed.
    std::string text() const;
    // The segments moved into video time; those with less than 0.2 s shown are dropped.
    std::vector<Segment> in_video(const blanks::Timeline& timeline, double speed) const;
    // The chapters moved into video time: the first at 0, later ones at least 10 s apart.
    std::vector<Chapter> chapters_in_video(const blanks::Timeline& timeline, double speed) const;

    bool operator==(const Transcript&) const = default;
};

// True when the labelled segments name both speakers.
bool has_speakers(const std::vector<Segment>& segments);

// The file's text as `save` writes it, and the reading of such a text.
std::string to_json(const Transcript& transcript);
Result<Transcript> parse(std::string_view text);

}  // namespace quillora_core::transcript
