/*
 * Converts transcripts between JSON and memory and renders them as readable text. Reading goes
 * from load through parse to read_transcript, which hands the same Reader down to each segment and
 * chapter. Writing goes through write_transcript for both to_json and save, so the two produce the
 * same text, but only save checks it before it reaches the disk. The reading and writing halves
 * must agree on keys and speaker names, or saved files stop loading.
 */
#include "core/transcript.h"

#include "base/files.h"
#include "base/json_read.h"
#include "base/json_write.h"
#include "base/text.h"

namespace quillora_core::transcript {
namespace {

using base::json::Object;
using base::json::Reader;
using base::json::Value;
using base::json::Writer;

// Returns a plain Segment even for bad input; the failure surfaces in the Result that parse
// returns.
Segment read_segment(Reader& r, const Value& v) {
    Object o(r, v, "segment");
    Segment s;
    s.start = o.f64("start");
    s.end = o.f64("end");
    s.text = o.string("text");
    // A missing or null speaker leaves the segment unlabelled. Any other value must match a name
    // exactly: "you" makes the whole document fail.
    if (o.present("speaker"))
        s.speaker = r.variant<Speaker>(*o.get("speaker"), "speaker", {{"You", Speaker::You}, {"Guest", Speaker::Guest}});
    return s;
}

Chapter read_chapter(Reader& r, const Value& v) {
    Object o(r, v, "chapter");
    Chapter c;
    c.start = o.f64("start");
    c.title = o.string("title");
    return c;
}

Transcript read_transcript(Reader& r, const Value& v) {
    Object o(r, v, "transcript");
    Transcript t;
    t.language = o.string("language");
    t.model = o.string("model");
    // A document without segments is refused, while one without chapters is accepted and keeps an
    // empty list.
    if (const Value* s = o.need("segments"))
        t.segments = r.list<Segment>(*s, "segments", [&](const Value& e) { return read_segment(r, e); });
    if (const Value* c = o.get("chapters"))
        t.chapters = r.list<Chapter>(*c, "chapters", [&](const Value& e) { return read_chapter(r, e); });
    return t;
}

void write_transcript(Writer& w, const Transcript& t) {
    w.begin_object();
    w.key("language"), w.string(t.language);
    w.key("model"), w.string(t.model);
    w.key("segments");
    w.begin_array();
    for (const auto& s : t.segments) {
        w.begin_object();
        w.key("start"), w.f64(s.start);
        w.key("end"), w.f64(s.end);
        w.key("text"), w.string(s.text);
        // The comma keeps key and value under the one condition, so an unlabelled segment gets
        // neither.
        if (s.speaker) w.key("speaker"), w.string(speaker_name(*s.speaker));
        w.end_object();
    }
    w.end_array();
    // Left out when empty, so a file that had no chapters is saved again without gaining a key.
    if (!t.chapters.empty()) {
        w.key("chapters");
        w.begin_array();
        for (const auto& c : t.chapters) {
            w.begin_object();
            w.key("start"), w.f64(c.start);
            w.key("title"), w.string(c.title);
            w.end_object();
        }
        w.end_array();
    }
    w.end_object();
}

}  // namespace

// These strings are also what read_segment accepts, so a change here must be made there too.
const char* speaker_name(Speaker speaker) { return speaker == Speaker::Guest ? "Guest" : "You"; }

// Unlabelled segments are passed over: none, Guest, none, You is true at the fourth, while Guest
// alone is false.
bool has_speakers(const std::vector<Segment>& segments) {
    std::optional<Speaker> first;
    for (const auto& s : segments) {
        if (!s.speaker) continue;
        if (!first) first = s.speaker;
        else if (s.speaker != first) return true;
    }
    return false;
}

bool Transcript::has_speakers() const { return transcript::has_speakers(segments); }

std::string Transcript::text() const {
    // Settled before the loop because the first paragraph's name depends on whether a second
    // speaker appears later.
    const bool named = has_speakers();
    std::string out;
    const Segment* previous = nullptr;
    for (const auto& s : segments) {
        std::string_view said = base::text::trim(s.text);
        if (said.empty()) continue;
        // An unlabelled segment counts as a different speaker from a labelled one. After an end at
        // 1, a start at 3 continues the paragraph, and one at 3.5 begins a new one.
        bool paragraph = !previous || s.speaker != previous->speaker || s.start - previous->end > 2.0;
        if (!paragraph) {
            out += ' ';
        } else {
            if (previous) out += "\n\n";
            if (named && s.speaker) out += std::string(speaker_name(*s.speaker)) + ": ";
        }
        out += said;
        // Blank segments never get here, so pauses are measured from the last segment that had
        // words.
        previous = &s;
    }
    return out;
}

// Does not fail on a number that is not finite: it is written as null, which parse then refuses.
std::string to_json(const Transcript& transcript) {
    Writer w(true);
    write_transcript(w, transcript);
    return std::move(w.out);
}

Result<Transcript> parse(std::string_view text) { return base::json::read_document<Transcript>(text, read_transcript); }

// Every failure becomes the same empty answer; call parse directly to learn the reason.
std::optional<Transcript> Transcript::load(const std::filesystem::path& path) {
    auto text = base::files::read(path, max_document_bytes, base::files::Links::Refuse);
    if (!text) return std::nullopt;
    auto t = parse(*text);
    if (!t) return std::nullopt;
    return std::move(*t);
}

// Both checks come before the write, so a refusal leaves the disk untouched. A text of exactly 64
// MiB is saved, since load accepts that size, and one byte more is refused.
Result<void> Transcript::save(const std::filesystem::path& path) const {
    Writer w(true);
    write_transcript(w, *this);
    // Written as null it would make the whole file unreadable, and the take would lose its
    // transcript at the next load.
    auto text = TRY(base::json::finished(std::move(w)));
    // What `load` refuses would read as no transcript, and a new transcription would overwrite it.
    if (text.size() > max_document_bytes)
        return base::fail("the transcript would be larger than " + std::to_string(max_document_bytes >> 20) +
                          " MiB, more than can be opened again");
    return base::files::write_atomic(path, text);
}

}  // namespace quillora_core::transcript
