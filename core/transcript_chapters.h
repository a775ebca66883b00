#pragma once
// Chapters found in a transcript without any outside service: boundaries where the pause before,
// the change of words around and a change of speaker score highest, with provisional titles.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/transcript.h"

namespace quillora_core::transcript {

// The chapters of a take of `duration` seconds, ascending and the first at 0; none for a take
// under two minutes, with fewer than 4 spoken segments, or without room for 3 chapters.
std::vector<Chapter> detect_chapters(const std::vector<Segment>& segments, double duration);

// The first words of the text's first sentence, leading fillers skipped; "Chapter" when none.
std::string title_of(std::string_view text);

// The lower-cased words longer than 3 characters of the segments overlapping [from, to).
std::vector<std::string> words_between(const std::vector<Segment>& segments, double from, double to);

// The cosine similarity of two word lists' counts, 0 when either is empty. Called as
// cosine(a, b); its word counter is cosine.count(words).
struct Cosine {
    using Counts = std::unordered_map<std::string, size_t>;
    static Counts count(const std::vector<std::string>& words);
    double operator()(const std::vector<std::string>& a, const std::vector<std::string>& b) const;
};
inline constexpr Cosine cosine{};

}  // namespace quillora_core::transcript
