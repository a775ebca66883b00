/*
 * Feeds JSON text to parse() and checks either the tree it answers or the wording and place of its
 * error. The reading tests go one step further: a Reader gets the same text the tree came from, an
 * Object over the tree asks for fields by name and type, and a failure lands in the Reader's error
 * instead of being returned by the call. So a test reads first and looks at the error afterwards.
 * The last test sends values through the Writer as well, under two locales.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/json_read.h"
#include "base/json_write.h"
#include "base/testing/decimal_comma.h"

using namespace base::json;

namespace {

// levels counts the arrays, the innermost being empty: nested(2) is "[[]]".
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Reads {"v": ...} as one typed field, answering the error text or "" on success.
template <class F>
std::string read_v(const std::string& text, F read) {
    auto tree = parse(text);
    if (!tree) return tree.error().text;
    Reader r{text, {}};
    Object o(r, *tree, "test");
    // A null pointer from need() skips the callback, and the answer then rests on r.error alone.
    if (const Value* v = o.need("v")) read(r, *v);
    return r.error.value_or("");
}

}  // namespace

TEST(JsonParse, RefusesWhatIsNotOneStrictValue) {
    // The inner repeat of "b" has another key between the two, so comparing neighbours would not
    // find it. nested(129) is one level past the limit. The byte FF can stand nowhere in UTF-8.
    struct Case { std::string text; std::string error_has; } cases[] = {
        {R"({"a":1,"a":2})", "duplicate field \"a\""},
        {R"({"x":{"b":1,"c":2,"b":3}})", "duplicate field \"b\""},
        {R"({"a":1} x)", "line 1"},
        {R"({"a":1}{})", "line 1"},
        {nested(129), "nesting deeper than 128"},
        {"\xEF\xBB\xBF{}", "byte-order mark"},
        {"", "line 1"},
        {"{\"a\":\n  tru}", "line 2"},
        {"{\"a\":\"\xFF\"}", "line 1"},
        {R"({"a":1,})", "line 1"},
    };
    for (auto& c : cases) {
        auto v = parse(c.text);
        ASSERT_FALSE(v) << c.text.substr(0, 40);
        EXPECT_NE(v.error().text.find(c.error_has), std::string::npos) << v.error().text;
        // Asked of every case, so the refusals that are matched by their cause must give a place
        // too.
        EXPECT_NE(v.error().text.find("column"), std::string::npos) << v.error().text;
    }
}

// A NUL byte must not end the lexer's input, or whatever stood before it would pass for the whole text.
TEST(JsonParse, RefusesANulByteAnywhereNamingWhere) {
    using namespace std::string_literals;
    // The s suffix keeps the bytes after a NUL. Without it "1\0xyz" would arrive as "1", which is
    // valid JSON. Columns count from 1: in the fourth text the quote before x is column 8, x is 9
    // and the NUL is 10.
    struct Case { std::string text; const char* where; } cases[] = {
        {"1\0xyz"s, "line 1 column 2"},
        {"{\"a\":1}\0\0"s, "line 1 column 8"},
        {"{\"a\":\0 1}"s, "line 1 column 6"},
        {"{\n  \"a\": \"x\0y\"\n}"s, "line 2 column 10"},
        {"[1,\n2]\0"s, "line 2 column 3"},
        {"\0"s, "line 1 column 1"},
    };
    for (auto& c : cases) {
        auto v = parse(c.text);
        ASSERT_FALSE(v) << c.where;
        EXPECT_NE(v.error().text.find("NUL byte"), std::string::npos) << v.error().text;
        EXPECT_NE(v.error().text.find(c.where), std::string::npos) << v.error().text;
    }
    // The escaped form is a character like any other.
    auto escaped = parse(R"({"a":"x\u0000y"})");
    ASSERT_TRUE(escaped) << escaped.error().text;
    // The length 3 is given because a string built from the literal alone would stop after the x.
    EXPECT_EQ(escaped->items[0].text, std::string("x\0y", 3));
}

TEST(JsonParse, AcceptsDeepButLegalNestingAndHugeBracketRuns) {
    // 128 levels pass and 129 are refused above, which pins the limit from both sides.
    EXPECT_TRUE(parse(nested(128)));
    // A 400 KB line of brackets stops at the limit instead of exhausting the stack.
    auto deep = parse(std::string(400'000, '['));
    ASSERT_FALSE(deep);
    // Nothing closes these brackets, so an error about the text's end would mean the limit had not
    // stopped the parser first.
    EXPECT_NE(deep.error().text.find("nesting"), std::string::npos);
}

TEST(JsonParse, RepeatedKeyErrorPointsAtTheSecondOne) {
    auto v = parse("{\n  \"duration\": 1,\n  \"duration\": 2\n}");
    ASSERT_FALSE(v);
    EXPECT_NE(v.error().text.find("\"duration\" at line 3"), std::string::npos) << v.error().text;
}

TEST(JsonRead, WholeNumbersMustBePlainAndFit) {
    // The written form decides, not the value: 1920.0 and 1e3 are whole numbers and still refused.
    // 4294967295 is the largest 32-bit value, the next number is one too many, and the 23 digits
    // would not fit 64 bits either.
    struct Case { const char* v; uint32_t value; bool ok; } cases[] = {
        {"1920", 1920, true}, {"0", 0, true}, {"4294967295", 4294967295u, true},
        {"1920.5", 0, false}, {"1e3", 0, false}, {"-1", 0, false}, {"-0", 0, false},
        {"4294967296", 0, false}, {"1920.0", 0, false}, {"\"1920\"", 0, false}, {"null", 0, false},
        {"99999999999999999999999", 0, false},
    };
    for (auto c : cases) {
        uint32_t got = 0;
        auto err = read_v(std::string(R"({"v":)") + c.v + "}", [&](Reader& r, const Value& v) { got = r.u32(v, "width"); });
        EXPECT_EQ(err.empty(), c.ok) << c.v << ": " << err;
        // The error carries the name given to u32(), not the key "v" in the text.
        if (c.ok) EXPECT_EQ(got, c.value);
        else EXPECT_NE(err.find("\"width\""), std::string::npos) << err;
    }
}

TEST(JsonRead, SinglePrecisionComesStraightFromTheText) {
    // Just above the midpoint between 1 and the next float: text → double → float rounds to the
    // even neighbour 1.0, one correct rounding gives the upper one.
    float f = 0;
    auto err = read_v(R"({"v":1.00000005960464477625798673798840354720596224069595336914062})",
                      [&](Reader& r, const Value& v) { f = r.f32(v, "x"); });
    ASSERT_EQ(err, "");
    // 0x1p-23 is the gap between 1 and the next float.
    EXPECT_EQ(f, 1.0f + 0x1p-23f);
    // Shows that the way through double does give another answer for this number, or the check
    // above would prove nothing.
    EXPECT_NE(static_cast<float>(1.00000005960464477625798673798840354720596224069595336914062), f);
}

TEST(JsonRead, NumbersOfEveryWrittenForm) {
    // 18446744073709551616 is 2^64, one more than a 64-bit integer holds. 1e-400 is too small for
    // a double and reads as 0 without an error, while 1e400 below is refused.
    struct Case { const char* v; double d; } cases[] = {
        {"10", 10}, {"-2.5", -2.5}, {"1e3", 1000}, {"1E-2", 0.01}, {"0.06", 0.06},
        {"18446744073709551616", 18446744073709551616.0}, {"1e-400", 0},
    };
    for (auto c : cases) {
        // Starts at -1 so that the 0 expected for 1e-400 must come from the read.
        double d = -1;
        auto err = read_v(std::string(R"({"v":)") + c.v + "}", [&](Reader& r, const Value& v) { d = r.f64(v, "t"); });
        EXPECT_EQ(err, "") << c.v;
        EXPECT_EQ(d, c.d) << c.v;
    }
    auto err = read_v(R"({"v":1e400})", [&](Reader& r, const Value& v) { r.f64(v, "t"); });
    EXPECT_NE(err.find("overflow"), std::string::npos) << err;
    EXPECT_NE(err.find("column"), std::string::npos) << err;
    // 1e39 fits a double but lies above the largest float, about 3.4e38.
    err = read_v(R"({"v":1e39})", [&](Reader& r, const Value& v) { r.f32(v, "x"); });
    EXPECT_NE(err.find("out of range"), std::string::npos) << err;
}

TEST(JsonRead, FirstFailureSticksAndNamesKeyKindAndPlace) {
    std::string text = "{\n  \"speed\": null,\n  \"name\": 3\n}";
    auto tree = parse(text);
    ASSERT_TRUE(tree);
    Reader r{text, {}};
    Object o(r, *tree, "project");
    // A null is not an absent field here: the fallback 1.0 is not used, and the failed read gives
    // 0.
    EXPECT_EQ(o.f64_or("speed", 1.0), 0);
    o.string("name");
    o.f64("missing");
    ASSERT_TRUE(r.error);
    // Both later reads fail as well and leave this text alone. The null fills columns 12 to 15, so
    // the place named is just behind it.
    EXPECT_EQ(*r.error, "\"speed\": expected a number, found null at line 2 column 16");
}

TEST(JsonRead, UnknownMembersAreSkippedAndNullMeansAbsentOnlyWhereAsked) {
    std::string text = R"({"known":1,"other":{"deep":[1,{"x":null}]},"duck":null})";
    auto tree = parse(text);
    ASSERT_TRUE(tree);
    Reader r{text, {}};
    Object o(r, *tree, "doc");
    EXPECT_EQ(o.f64("known"), 1);
    // "duck" is there as null and "denoise" is not there at all; both come back empty and neither
    // is an error.
    EXPECT_FALSE(o.f32_nullable("duck"));
    EXPECT_FALSE(o.f32_nullable("denoise"));
    EXPECT_TRUE(r.ok());
}

// Reading and writing never depend on the locale's decimal point (a GUI toolkit sets it).
TEST(JsonLocale, DecimalCommaLocaleChangesNothing) {
    const std::string text = R"({"a":0.06,"b":1.5e-7,"c":-2.25})";
    auto read_write = [&] {
        auto tree = parse(text);
        EXPECT_TRUE(tree);
        Reader r{text, {}};
        Object o(r, *tree, "doc");
        Writer w(false);
        w.begin_object();
        // Read and written as a single. Widened to double, the same value would print as
        // 0.05999999865889549.
        w.key("a"), w.f32(o.f32("a"));
        w.key("b"), w.f64(o.f64("b"));
        w.key("c"), w.f64(o.f64("c"));
        w.end_object();
        EXPECT_TRUE(r.ok()) << *r.error;
        return w.out;
    };
    // Taken before the locale changes, as the yardstick for the second run.
    const std::string plain = read_write();
    EXPECT_EQ(plain, text);
    test_support::DecimalComma comma;
    ASSERT_FALSE(comma.failed) << *comma.failed;
    EXPECT_EQ(read_write(), plain);
}
