/*
 * Builds caption segments from timed words and turns segments into the texts that leave the
 * application. captions() keeps the last segment of its output open and adds words to it until a
 * limit, a pause or a sentence end calls for a new one. srt() and vtt() both run cues(), which
 * formats times with stamp() and passes each text through caption() and then append_cue_text().
 * youtube_chapters() uses clock() instead, which drops fractions of a second. No state is kept
 * between calls.
 */
#include "core/transcript_captions.h"

#include <cmath>
#include <cstdio>

#include "base/numbers.h"
#include "base/text.h"

namespace quillora_core::transcript {
namespace {

bool ends_sentence(std::string_view text) {
    return !text.empty() && (text.back() == '.' || text.back() == '!' || text.back() == '?');
}

// "HH:MM:SS,mmm" with the given separator; hours grow past two digits rather than wrap.
std::string stamp(double t, char separator) {
    // NaN is neither below nor above zero, so it needs its own test; both cases must be gone
    // before the conversion to an unsigned number.
    if (std::isnan(t) || t < 0) t = 0;
    // Rounding once to whole milliseconds, before the split, lets the carry reach every field:
    // 59.9996 s becomes 60000 ms and prints as 00:01:00, never as 00:00:60.
    const auto ms = base::num::saturate<uint64_t>(base::num::round_half_away(t * 1000.0));
    // The largest uint64_t gives 13 hour digits, 23 characters in all, so the text is not cut.
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02llu:%02llu:%02llu%c%03llu", static_cast<unsigned long long>(ms / 3'600'000),
                  static_cast<unsigned long long>(ms / 60'000 % 60), static_cast<unsigned long long>(ms / 1000 % 60),
                  separator, static_cast<unsigned long long>(ms % 1000));
    return buf;
}

enum class Format { SubRip, WebVTT };

// A cue's text as a caption file can hold it. An empty line ends a cue in both formats, so
// blank lines inside a text are dropped (its other lines stay); WebVTT reads "<" as a tag and
// "&" as a character reference, and "-->" would start a new cue, so those are escaped.
void append_cue_text(std::string& out, std::string_view text, Format format) {
    bool first = true;
    while (!text.empty()) {
        // "\r" and "\n" each end a line, so "\r\n" leaves an empty line between them, which the
        // blank test below drops.
        size_t stop = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, stop);
        text = stop == std::string_view::npos ? std::string_view{} : text.substr(stop + 1);
        if (base::text::trim(line).empty()) continue;
        // The break goes before each kept line but the first, so the text gets no break at its
        // start or end.
        if (!first) out += '\n';
        first = false;
        for (char c : line) {
            // Working one character at a time keeps the "&" of an escape just written from being
            // escaped again.
            if (format == Format::WebVTT && c == '&') out += "&amp;";
            else if (format == Format::WebVTT && c == '<') out += "&lt;";
            else if (format == Format::WebVTT && c == '>') out += "&gt;";
            else out += c;
        }
    }
}

std::string cues(const std::vector<Segment>& segments, Format format) {
    const bool tag = has_speakers(segments);
    const char separator = format == Format::SubRip ? ',' : '.';
    std::string out;
    size_t number = 0;
    for (const auto& s : segments) {
        if (base::text::trim(s.text).empty()) continue;
        // Counted only when a cue is written, so skipped segments leave no gap in the numbers.
        if (format == Format::SubRip) out += std::to_string(++number) + '\n';
        out += stamp(s.start, separator) + " --> " + stamp(s.end, separator) + '\n';
        append_cue_text(out, caption(s, tag), format);
        // The first break ends the text line, the second makes the empty line that closes the cue.
        out += "\n\n";
    }
    return out;
}

}  // namespace

std::vector<Segment> captions(const std::vector<Word>& words, size_t budget) {
    std::vector<Segment> out;  // the last one is the open caption
    size_t length = 0;         // of the open caption's text, in code points
    for (const auto& w : words) {
        std::string_view word = base::text::trim(w.text);
        if (word.empty()) continue;
        const size_t word_length = base::text::length(word);
        if (!out.empty()) {
            Segment& c = out.back();
            // The 1 is the blank that would join the word: with a budget of 42 and 36 code points
            // so far, a word of 5 still fits and one of 6 opens a new caption. A sentence end
            // closes only from 15 code points on, so a short "Yes." takes in the words after it.
            const bool close = w.start - c.end > 0.8 || length + 1 + word_length > budget ||
                               w.end - c.start > 7.0 || (ends_sentence(c.text) && length >= 15);
            if (!close) {
                c.text += ' ';
                c.text += word;
                // A word may end before the one ahead of it; the caption's end must not move back.
                c.end = base::num::max(c.end, w.end);
                length += 1 + word_length;
                continue;
            }
        }
        // No budget test here: a word longer than the budget still gets a caption, and the next
        // word then opens another.
        out.push_back({w.start, w.end, std::string(word), std::nullopt});
        length = word_length;
    }
    return out;
}

std::string caption(const Segment& segment, bool tag) {
    std::string text(base::text::trim(segment.text));
    if (tag && segment.speaker) return "[" + std::string(speaker_name(*segment.speaker)) + "] " + text;
    return text;
}

std::string srt(const std::vector<Segment>& segments) { return cues(segments, Format::SubRip); }

std::string vtt(const std::vector<Segment>& segments) { return "WEBVTT\n\n" + cues(segments, Format::WebVTT); }

std::string clock(double seconds) {
    if (std::isnan(seconds) || seconds < 0) seconds = 0;
    const auto s = base::num::saturate<uint64_t>(std::floor(seconds));
    char buf[48];
    // The fraction was floored away, so 3599.9 still reads 59:59 and the hour form starts at
    // exactly 3600.
    if (s < 3600)
        std::snprintf(buf, sizeof buf, "%llu:%02llu", static_cast<unsigned long long>(s / 60),
                      static_cast<unsigned long long>(s % 60));
    else
        std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", static_cast<unsigned long long>(s / 3600),
                      static_cast<unsigned long long>(s / 60 % 60), static_cast<unsigned long long>(s % 60));
    return buf;
}

std::string youtube_chapters(const std::vector<Chapter>& chapters) {
    std::string out;
    for (const auto& c : chapters) out += clock(c.start) + ' ' + c.title + '\n';
    return out;
}

}  // namespace quillora_core::transcript
