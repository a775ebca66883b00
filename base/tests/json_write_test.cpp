/*
 * Compares the exact text produced for numbers, strings and whole documents. The free functions
 * format_f64, format_f32 and append_string are tried alone first, then a Writer, which gathers its
 * text in out as keys and values are handed to it in document order. Comparing text instead of
 * values also catches a lost sign on -0.0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/json_write.h"

using namespace base::json;

TEST(JsonNumbers, DoublesUseTheShortestRoundTripLayout) {
    // The layout changes between 1e15 and 1e16 at the top and between 0.00001 and 0.000001 at the
    // bottom. Plain numbers keep a ".0", exponent forms do not. 5e-324 is the smallest double
    // above zero.
    struct Case { double v; const char* text; } cases[] = {
        {10.0, "10.0"},        {0.0, "0.0"},           {-0.0, "-0.0"},
        {1.5, "1.5"},          {0.1 + 0.2, "0.30000000000000004"},
        {1e15, "1000000000000000.0"}, {1e16, "1e16"}, {1.5e17, "1.5e17"},
        {123456789012345678.0, "1.2345678901234568e17"},
        {0.00001, "0.00001"},  {0.000001, "1e-6"},      {1.25e-7, "1.25e-7"},
        {-2.5, "-2.5"},        {1e300, "1e300"},       {5e-324, "5e-324"},
        {1920.0, "1920.0"},    {0.25000000000000006, "0.25000000000000006"},
    };
    for (auto c : cases) EXPECT_EQ(format_f64(c.v), c.text) << c.v;
}

TEST(JsonNumbers, SinglesStayShortAtTheirOwnPrecision) {
    // Singles change layout elsewhere than doubles: 1e12 is still plain and 1e13 is not, and
    // 0.000001 stays plain where a double would print 1e-6.
    struct Case { float v; const char* text; } cases[] = {
        {0.06f, "0.06"},   {0.015f, "0.015"}, {1.5f, "1.5"},   {0.1f, "0.1"},
        {1e13f, "1e13"},   {1e12f, "1000000000000.0"},        {0.00001f, "0.00001"},
        {1e-6f, "0.000001"}, {1e-7f, "1e-7"},   {-45.5f, "-45.5"},  {3.4028235e38f, "3.4028235e38"},
    };
    for (auto c : cases) EXPECT_EQ(format_f32(c.v), c.text) << c.v;
}

TEST(JsonNumbers, NotFiniteIsNullAndIsNoticed) {
    EXPECT_EQ(format_f64(std::nan("")), "null");
    EXPECT_EQ(format_f32(std::numeric_limits<float>::infinity()), "null");
    Writer w(false);
    w.begin_object();
    w.key("a"), w.f64(1);
    w.key("speed"), w.f64(std::nan(""));
    w.end_object();
    // The writer carries on after the NaN, so the document stays valid JSON, and the caller learns
    // of the loss only from the two fields below.
    EXPECT_EQ(w.out, R"({"a":1.0,"speed":null})");
    EXPECT_TRUE(w.any_nonfinite);
    EXPECT_EQ(w.first_nonfinite, "speed");
}

TEST(JsonStrings, EscapesAndNeverFailsOnBadUtf8) {
    // EF BF BD is U+FFFD, the replacement character. One is written for each bad byte: the cut
    // sequence E2 80 gives two and the surrogate ED A0 80 three. Well-formed text beyond ASCII
    // passes unescaped.
    struct Case { std::string in; std::string out; } cases[] = {
        {"plain", R"("plain")"},
        {"q\"b\\", R"("q\"b\\")"},
        {"\n\t\r\b\f\x01\x1f", R"("\n\t\r\b\f\u0001\u001f")"},
        {"caf\xC3\xA9 \xE2\x80\xAF!", "\"caf\xC3\xA9 \xE2\x80\xAF!\""},
        {"bad\xFFname", "\"bad\xEF\xBF\xBDname\""},
        {"cut\xE2\x80", "\"cut\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},          // overlong
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
    };
    for (auto& c : cases) {
        std::string out;
        append_string(out, c.in);
        EXPECT_EQ(out, c.out);
    }
}

TEST(JsonWriter, PrettyAndCompactLayouts) {
    for (bool pretty : {true, false}) {
        Writer w(pretty);
        w.begin_object();
        w.key("n"), w.u64(3);
        // An empty array stays "[]" in the pretty layout too, with no line break inside.
        w.key("empty"), w.begin_array(), w.end_array();
        w.key("list"), w.begin_array(), w.f32(0.5f), w.boolean(true), w.null(), w.end_array();
        w.key("o"), w.begin_object(), w.key("s"), w.string("x"), w.end_object();
        w.end_object();
        if (pretty)
            EXPECT_EQ(w.out, "{\n  \"n\": 3,\n  \"empty\": [],\n  \"list\": [\n    0.5,\n    true,\n    null\n  ],\n"
                             "  \"o\": {\n    \"s\": \"x\"\n  }\n}");
        else
            EXPECT_EQ(w.out, R"({"n":3,"empty":[],"list":[0.5,true,null],"o":{"s":"x"}})");
    }
}
