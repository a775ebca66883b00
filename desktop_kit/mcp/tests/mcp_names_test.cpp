// Argument names against a schema: the distance that picks the nearest name, and what is checked.
#include <gtest/gtest.h>

#include <string>

#include "desktop_kit/mcp/mcp_names.h"

using desktop_kit::mcp::Json;
namespace names = desktop_kit::mcp::names;

TEST(McpNames, DistanceCountsASwapAsOneEdit) {
    struct Case { const char* a; const char* b; size_t d; } cases[] = {
        {"", "", 0},         {"take", "take", 0},       {"", "take", 4},          {"take", "", 4},
        {"tkae", "take", 1}, {"backgroud_color", "background_color", 1},      {"threshold", "threshold_db", 3},
        {"Take", "take", 1}, {"ab", "ba", 1},           {"abc", "ca", 3},         {"kitten", "sitting", 3},
    };
    for (auto c : cases) EXPECT_EQ(names::distance(c.a, c.b), c.d) << c.a << " " << c.b;
}

TEST(McpNames, NearestIsTheFirstOfTheNearest) {
    EXPECT_EQ(names::nearest("ned", {"end", "scale", "start"}), "end");
    EXPECT_EQ(names::nearest("zz", {"x", "y"}), "x");
    EXPECT_EQ(names::nearest("anything", {}), "");
    // A name far longer than any argument's is compared by its head, so it stays cheap.
    EXPECT_EQ(names::nearest("take" + std::string(1 << 20, 'x'), {"id", "take"}), "take");
}

TEST(McpNames, NestedObjectsAndTheirWords) {
    const Json schema = Json::parse(R"({"type":"object","properties":{
        "take":{"type":"string"},
        "add":{"type":"array","items":{"type":"object","properties":{"start":{"type":"number"}}}},
        "source":{"type":"object","properties":{"kind":{"type":"string"}}},
        "empty":{"type":"object","properties":{}}}})");
    auto check = [&](const char* arguments) {
        auto checked = names::check("tool", schema, Json::parse(arguments), names::nothing_saved);
        return checked ? std::string() : checked.error().text;
    };
    EXPECT_EQ(check(R"({"take":"T","add":[{"start":1},{"start":2}],"source":{"kind":"x"}})"), "");
    EXPECT_EQ(check("null"), "");
    // A value of another kind is refused with what it should be, in the tools' own words; null
    // stands for a value left out, and an object of a list left null is the tool's to name.
    EXPECT_EQ(check(R"({"add":5,"source":[{"knd":1}]})"),
              "add should be a list of objects such as [{...}, {...}], not 5. Nothing was saved: call the tool again with "
              "add written that way.");
    EXPECT_EQ(check(R"({"take":null,"add":[null,{"start":null}],"source":null})"), "");
    EXPECT_EQ(check(R"({"add":[{"start":"1"}]})"),
              "start in element 1 of add should be a number such as 12.5, not \"1\". Nothing was saved: call the tool "
              "again with start in element 1 of add written that way.");
    EXPECT_EQ(check(R"({"source":{"kind":false}})"),
              "kind in source should be a text in quotes, not false. Nothing was saved: call the tool again with kind in "
              "source written that way.");
    EXPECT_EQ(check(R"({"add":[{"start":1},{"strat":2}]})"),
              "tool: element 2 of add takes no member strat; did you mean start? Nothing was saved.");
    EXPECT_EQ(check(R"({"source":{"kind":"x","kidn":"y"}})"),
              "tool: source takes no member kidn; did you mean kind? Nothing was saved.");
    EXPECT_EQ(check(R"({"empty":{"a":1}})"), "tool: empty takes no member a. Nothing was saved.");
    EXPECT_EQ(check(("{\"take" + std::string(60, 'x') + "\":1}").c_str()),
              "tool: take" + std::string(36, 'x') + "\u2026 is not an argument of this tool; did you mean take? Nothing was saved.");
    EXPECT_EQ(check(R"(["take"])"), R"(tool: the arguments should be an object of named values, not ["take"]. Nothing was saved.)");
}
