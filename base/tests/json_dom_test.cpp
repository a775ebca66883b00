// Outside text read into nlohmann values keeps the strict layer's rules.
#include <gtest/gtest.h>

#include <string>

#include "base/json_dom.h"
#include "base/json_read.h"
#include "base/testing/small_stack.h"

using base::json::parse_dom;

namespace {

std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

}  // namespace

TEST(JsonDom, ReadsWhatTheStrictLayerReads) {
    auto value = parse_dom(R"( {"a":[1,-2,0.5,"x",null,true,{}]} )");
    ASSERT_TRUE(value) << value.error().text;
    EXPECT_EQ(value->dump(), R"({"a":[1,-2,0.5,"x",null,true,{}]})");
    auto deep = parse_dom(nested(128));
    ASSERT_TRUE(deep) << deep.error().text;
    const nlohmann::json copy = *deep;  // a copy recurses once per level
    EXPECT_EQ(copy, *deep);
}

TEST(JsonDom, RefusesWhatIsNotOneStrictValue) {
    struct Case { std::string text; std::string error_has; } cases[] = {
        {nested(129), "nesting deeper than 128 levels at line 1 column 130"},
        {"\xEF\xBB\xBF{}", "byte-order mark"},
        {std::string("{}\0", 3), "NUL byte"},
        {"{} []", "line 1"},
        {"{\"a\":", "line 1"},
    };
    for (auto& c : cases) {
        auto v = parse_dom(c.text);
        ASSERT_FALSE(v) << c.text.substr(0, 40);
        EXPECT_NE(v.error().text.find(c.error_has), std::string::npos) << v.error().text;
    }
}

// A million levels of brackets stop at the limit on a worker's small stack, in every reader of
// the layer, instead of exhausting it while reading, copying or freeing the tree.
TEST(JsonDom, AMillionLevelsAreRefusedOnASmallStack) {
    const std::string deep = test_support::deep_brackets();
    const std::string deep_object = [] {
        std::string s;
        for (int i = 0; i < 200'000; ++i) s += "{\"a\":";
        return s;
    }();
    std::string errors[4];
    test_support::on_small_stack([&] {
        if (auto v = parse_dom(deep); !v) errors[0] = v.error().text;
        if (auto v = parse_dom(deep_object); !v) errors[1] = v.error().text;
        if (auto v = base::json::parse(deep); !v) errors[2] = v.error().text;
        if (auto v = base::json::parse_keeping_repeats(deep); !v) errors[3] = v.error().text;
    });
    EXPECT_EQ(errors[0], "nesting deeper than 128 levels at line 1 column 130");
    EXPECT_EQ(errors[1], "nesting deeper than 128 levels at line 1 column 642");
    EXPECT_EQ(errors[2], errors[0]);
    EXPECT_EQ(errors[3], errors[0]);
}
