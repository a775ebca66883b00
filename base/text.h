#pragma once
// Unicode-aware text helpers over UTF-8: white space is Unicode White_Space (U+00A0 and U+202F
// included), letters and numbers are Unicode's, case mapping is the full mapping (ß → SS, final
// sigma) independent of the user's locale, and lengths count code points. A byte that is not
// valid UTF-8 counts as one U+FFFD and is never white space, a letter or a number.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base::text {

// The code point starting at byte `at`, advancing `at` past it; U+FFFD for an invalid sequence.
char32_t next(std::string_view text, size_t& at);

bool is_white(char32_t c);
// Unicode letters (the Alphabetic property) and numbers (general category N).
bool is_letter_or_digit(char32_t c);

// The number of code points.
size_t length(std::string_view text);

// Without White_Space at both ends.
std::string_view trim(std::string_view text);
// The non-empty pieces between runs of White_Space.
std::vector<std::string_view> split_white(std::string_view text);
// The maximal runs of letters and numbers; everything else separates them.
std::vector<std::string_view> words(std::string_view text);

std::string lower(std::string_view text);
std::string upper(std::string_view text);
// The first code point upper-cased (possibly into several), the rest as it was.
std::string upper_first(std::string_view text);

}  // namespace base::text
