#include <gtest/gtest.h>

#include "base/text.h"

using namespace base::text;
using Pieces = std::vector<std::string_view>;

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"  hello \n", "hello"},
        {"\u00a0\u202fQuoi\u00a0?\u202f", "Quoi\u00a0?"},  // French spaces before "?" stay inside
        {"\u3000\u2028a b\u0085", "a b"},                  // ideographic space, line separator, NEL
        {"\u200bzero\u200b", "\u200bzero\u200b"},          // zero-width space is not White_Space
        {" \t ", ""},
        {"", ""},
    };
    for (auto c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Text, SplitsAtWhiteSpaceAndAtNonLetters) {
    EXPECT_EQ(split_white("  a\u00a0bc\u202f?  d "), (Pieces{"a", "bc", "?", "d"}));
    EXPECT_EQ(split_white(" \u00a0 "), Pieces{});
    // Apostrophes and punctuation separate; accented letters, digits and other scripts don't.
    EXPECT_EQ(words("L'équipe, 2024: naïve Ελλάδα — 東京!"), (Pieces{"L", "équipe", "2024", "naïve", "Ελλάδα", "東京"}));
    // Combining vowel signs are Alphabetic, so a Hindi word stays whole.
    EXPECT_EQ(words("दुनिया, हिंदी"), (Pieces{"दुनिया", "हिंदी"}));
}

TEST(Text, CaseMappingIsFullAndLocaleFree) {
    EXPECT_EQ(upper("straße"), "STRASSE");
    EXPECT_EQ(lower("ΟΔΟΣ"), "οδος");  // final sigma: ς
    EXPECT_EQ(lower("ÉTAIT İ"), "était i̇");
    EXPECT_EQ(upper_first("ßtart"), "SStart");
    EXPECT_EQ(upper_first("équipe Arrive"), "Équipe Arrive");
    EXPECT_EQ(upper_first(""), "");
}

TEST(Text, LengthCountsCodePoints) {
    EXPECT_EQ(length("héllo"), 5u);
    EXPECT_EQ(length("東京"), 2u);
    EXPECT_EQ(length(""), 0u);
    // Each bad byte counts once and splits nothing apart.
    EXPECT_EQ(length("a\xff\xfe" "b"), 4u);
    EXPECT_EQ(trim("\xff "), "\xff");
}
