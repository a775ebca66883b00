/*
 * Cuts a transcript into chapters by scoring the starts of its segments and names each chapter
 * from its own words. detect_chapters() first drops blank segments, then collects the words of the
 * rest once in SegmentWords. Each possible boundary is scored from the pause before it, the Cosine
 * distance between the words on both sides and a change of speaker. The best ones that lie far
 * enough apart are put back in time order, and title_of() names the text between them.
 * words_between() gives the same kind of word list straight from segments, through the same
 * overlaps() and append_words().
 */
#include "core/transcript_chapters.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/numbers.h"
#include "base/text.h"

namespace quillora_core::transcript {
namespace {

constexpr std::array<std::string_view, 19> fillers = {
    "so",   "ok",   "um",   "uh",   "et",    "now",   "and",   "but",   "euh",     "bon",
    "okay", "well", "yeah", "donc", "mais",  "right", "alors", "voilà", "alright",
};

// The word is lowered before the search, so entries of the table must be in lower case to match.
bool is_filler(std::string_view word) {
    const std::string lower = base::text::lower(word);
    return std::find(fillers.begin(), fillers.end(), lower) != fillers.end();
}

std::string_view trim_punctuation(std::string_view word) {
    const size_t begin = word.find_first_not_of(",:;");
    if (begin == std::string_view::npos) return {};
    // A character to keep is known to exist by now, so the search from the end finds one too and
    // the length cannot wrap.
    return word.substr(begin, word.find_last_not_of(",:;") - begin + 1);
}

struct Candidate {
    double start;
    double score;
};

// Touching is not overlapping: a segment ending exactly at `from` or starting exactly at `to`
// stays out.
bool overlaps(const Segment& s, double from, double to) { return s.end > from && s.start < to; }

void append_words(std::vector<std::string>& out, std::string_view text) {
    for (std::string_view w : base::text::words(text))
        if (base::text::length(w) > 3) out.push_back(base::text::lower(w));
}

// words_between over the detection's segments, with each segment's words found once rather
// than once per candidate around it.
struct SegmentWords {
    // Held by reference, so the vector must outlive this object and keep its order; words[i]
    // belongs to segments[i].
    const std::vector<Segment>& segments;
    std::vector<std::vector<std::string>> words;

    explicit SegmentWords(const std::vector<Segment>& segments) : segments(segments), words(segments.size()) {
        for (size_t i = 0; i < segments.size(); ++i) append_words(words[i], segments[i].text);
    }

    std::vector<std::string> between(double from, double to) const {
        std::vector<std::string> out;
        for (size_t i = 0; i < segments.size(); ++i)
            if (overlaps(segments[i], from, to)) out.insert(out.end(), words[i].begin(), words[i].end());
        return out;
    }
};

}  // namespace

Cosine::Counts Cosine::count(const std::vector<std::string>& words) {
    Counts counts;
    for (const auto& w : words) ++counts[w];
    return counts;
}

double Cosine::operator()(const std::vector<std::string>& a, const std::vector<std::string>& b) const {
    const Counts ca = count(a), cb = count(b);
    // Counts are whole numbers, so these sums are exact whatever order the maps hold.
    uint64_t dot = 0, sa = 0, sb = 0;
    // A word found in one list only adds to that list's norm and not to the dot product. For "plan
    // plan cost" against "plan", dot is 2, sa is 5 and sb is 1, giving 2 / √5, about 0.89.
    for (const auto& [word, n] : ca) {
        sa += n * n;
        if (auto it = cb.find(word); it != cb.end()) dot += n * it->second;
    }
    for (const auto& [word, n] : cb) sb += n * n;
    const double norm = std::sqrt(static_cast<double>(sa)) * std::sqrt(static_cast<double>(sb));
    // An empty list has a norm of 0; without this test the result would be 0 / 0, which is NaN.
    return norm == 0 ? 0.0 : static_cast<double>(dot) / norm;
}

std::vector<std::string> words_between(const std::vector<Segment>& segments, double from, double to) {
    std::vector<std::string> out;
    for (const auto& s : segments)
        if (overlaps(s, from, to)) append_words(out, s.text);
    return out;
}

std::string title_of(std::string_view text) {
    std::string_view sentence;
    // Blank pieces are passed over, so "... Hello there. Bye" yields "Hello there".
    while (sentence.empty() && !text.empty()) {
        const size_t stop = text.find_first_of(".!?");
        sentence = base::text::trim(text.substr(0, stop));
        text = stop == std::string_view::npos ? std::string_view{} : text.substr(stop + 1);
    }
    std::vector<std::string_view> words;
    for (std::string_view w : base::text::split_white(sentence)) words.push_back(trim_punctuation(w));

    size_t first = 0;
    while (first < words.size() && !words[first].empty() && is_filler(words[first])) ++first;

    std::string title;
    size_t kept = 0;
    for (size_t i = first; i < words.size() && kept < 6; ++i) {
        // A word that was only punctuation is empty by now and does not use up one of the six
        // places.
        if (words[i].empty()) continue;
        if (kept++) title += ' ';
        title += words[i];
    }
    return title.empty() ? "Chapter" : base::text::upper_first(title);
}

std::vector<Chapter> detect_chapters(const std::vector<Segment>& segments, double duration) {
    const double d = duration;
    std::vector<Segment> usable;
    for (const auto& s : segments)
        if (!base::text::trim(s.text).empty()) usable.push_back(s);
    // Written as a negation so that a NaN duration is refused too.
    if (!(d >= 120) || usable.size() < 4) return {};

    // One chapter per two minutes, from 3 to 12, and at least half an average chapter, or 60 s,
    // between boundaries. A take of 600 s gives n = 5 and g = 60; one of 3600 s gives n = 12 and g
    // = 150.
    const auto n = static_cast<size_t>(base::num::clamp(base::num::round_half_away(d / 120), 3.0, 12.0));
    const double g = std::max(d / (2.0 * static_cast<double>(n)), 60.0);

    const SegmentWords words(usable);
    std::vector<Candidate> candidates;
    // Starts at 1 because the pause and the speaker are compared with the segment before.
    for (size_t i = 1; i < usable.size(); ++i) {
        const double c = usable[i].start;
        if (!(c >= g && d - c >= g)) continue;
        const auto before = words.between(c - 60, c);
        const auto after = words.between(c, c + 60);
        double gap = c - usable[i - 1].end;
        if (!(gap > 0)) gap = 0;  // overlapping, or a time that is not a number
        const double pause = std::min(gap, 3.0) / 3.0;
        // With no words to compare on one side, the boundary gets the full difference.
        const double difference = before.empty() || after.empty() ? 1.0 : 1.0 - cosine(before, after);
        const double change = usable[i].speaker != usable[i - 1].speaker ? 0.1 : 0.0;
        // A pause of 1.5 s, a similarity of 0.25 and a new speaker score 0.4 * 0.5 + 0.6 * 0.75 +
        // 0.1 = 0.75.
        candidates.push_back({c, 0.4 * pause + 0.6 * difference + change});
    }
    // Stable, so that among equal scores the earlier segment is tried first.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });

    // The start of the take counts as one of the n boundaries, and the others must keep their
    // distance from it as well.
    std::vector<double> chosen{0.0};
    for (const auto& cand : candidates) {
        if (chosen.size() >= n) break;
        const bool apart = std::all_of(chosen.begin(), chosen.end(),
                                       [&](double t) { return std::abs(cand.start - t) >= g; });
        if (apart) chosen.push_back(cand.start);
    }
    if (chosen.size() < 3) return {};
    // Boundaries were taken by score; the spans below need them in time order.
    std::sort(chosen.begin(), chosen.end());

    std::vector<Chapter> out;
    for (size_t k = 0; k < chosen.size(); ++k) {
        const double from = chosen[k], to = k + 1 < chosen.size() ? chosen[k + 1] : d;
        std::string text;
        for (const auto& s : usable) {
            // A segment belongs wholly to the chapter it starts in, even when it runs past the
            // next boundary.
            if (!(s.start >= from && s.start < to)) continue;
            if (!text.empty()) text += ' ';
            text += base::text::trim(s.text);
        }
        out.push_back({from, title_of(text)});
    }
    return out;
}

}  // namespace quillora_core::transcript
