// Arguments of the wrong kind or shape: every edit tool refuses them with a text naming the
// argument and what it should be, and project.json stays byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "app/mcp/tests/take_fixture.h"

using namespace mcp_fixture;

namespace {

// Calls the edit tools with JSON arguments of the wrong kind and compares each refusal word for
// word. The first test walks a table of tool, arguments and expected text; this function builds
// nearly all of those texts from the argument's name, a phrase for what it should be, and the
// value as the tool prints it back. Each case gets a fresh take and compares project.json before
// and after the call, so a tool that saved the valid part of a bad call would fail. The second
// test draws the line at null, which counts as an argument not given rather than one of the wrong
// kind.
std::string wrong(const std::string& name, const std::string& should_be, const std::string& given) {
    return name + " should be " + should_be + ", not " + given + ". Nothing was saved: call the tool again with " + name +
           " written that way.";
}

// The wording the tools use for each kind of value, including the sample. The refusals are
// compared for equality, so changing a phrase in the tools means changing it here too.
const std::string number = "a number such as 12.5", whole = "a whole number such as 2", flag = "true or false",
                  text = "a text in quotes", wholes = "a list of whole numbers such as [1, 3]",
                  numbers = "a list of numbers such as [10, 42.5]", objects = "a list of objects such as [{...}, {...}]";

// Two zooms and two masks, so that the numbers 1 and 2 in the table name items that exist. A case
// such as zoom 2 with "end":[9] can then be refused for the kind of "end" and not for a zoom that
// isn't there.
Project take_with_items() {
    Project p = project_of(40);
    // The values are start, end, scale, x and y. Both zooms end by 8 s of the 40 s take, which
    // leaves 20 s free for the cases that add one there.
    p.zooms = {{2, 4, 1.5f, 0.1f, 0.1f}, {6, 8, 2, 0.2f, 0.2f}};
    p.masks = {quillora_core::mask::Mask::create(0.1f, 0.1f, 0.2f, 0.2f, quillora_core::mask::Cover::Solid, 1, 5, 40),
               quillora_core::mask::Mask::create(0.5f, 0.5f, 0.2f, 0.2f, quillora_core::mask::Cover::Solid, 6, 9, 40)};
    return p;
}

}  // namespace

TEST(Edits, MalformedArgumentsAreRefused) {
    // Elements are counted from 1 and the refusal names the one at fault: [1,-1] gives "element 2
    // of remove". A whole number must be written as one, so 2.0 is refused like 1.5. Objects are
    // printed back with their keys in alphabetical order, whatever order they came in. Some rows
    // pair a good argument with a bad one, such as padding 0.1 with speed "2", to show that the
    // good one isn't saved by itself.
    struct Case {
        const char* tool;
        const char* arguments;  // `take` is added
        // The whole text expected, not a part of it. In the long-value rows the printed value
        // stops at 40 bytes, opening quote included, and ends in an ellipsis: the plain row keeps
        // the quote and 39 letters. An é takes two bytes in UTF-8, so the accented row reaches the
        // cut with about half as many.
        std::string refusal;
    } cases[] = {
        // The words in full once.
        {"set_masks", R"({"remove":["1"]})",
         R"(element 1 of remove should be a whole number such as 2, not "1". Nothing was saved: call the tool again )"
         R"(with element 1 of remove written that way.)"},
        {"set_masks", R"({"remove":[1.5]})", wrong("element 1 of remove", whole, "1.5")},
        {"set_masks", R"({"remove":[2.0]})", wrong("element 1 of remove", whole, "2.0")},
        {"set_masks", R"({"remove":[1,-1]})", wrong("element 2 of remove", whole, "-1")},
        {"set_masks", R"({"remove":[1,null]})", wrong("element 2 of remove", whole, "null")},
        {"set_masks", R"({"remove":1})", wrong("remove", wholes, "1")},
        {"set_masks", R"({"add":{"start":1,"end":3,"x":0,"y":0}})", wrong("add", objects, R"({"end":3,"start":1,"x":0,"y":0})")},
        {"set_masks", R"({"update":{"mask":1,"x":0.5}})", wrong("update", objects, R"({"mask":1,"x":0.5})")},
        {"set_masks", R"({"update":[{"mask":1,"start":"2"}]})", wrong("start in element 1 of update", number, R"("2")")},
        {"set_masks", R"({"update":[{"mask":1},{"mask":2,"h":[0.2]}]})", wrong("h in element 2 of update", number, "[0.2]")},
        {"set_masks", R"({"update":[{"mask":1,"cover":true}]})", wrong("cover in element 1 of update", text, "true")},
        {"set_masks", R"({"add":[{"start":1,"end":3,"x":0,"y":0,"w":1,"h":1,"cover":2}]})",
         wrong("cover in element 1 of add", text, "2")},
        {"set_zooms", R"({"suggest":"yes"})", wrong("suggest", flag, R"("yes")")},
        {"set_zooms", R"({"update":[{"zoom":1,"scale":"2"}]})", wrong("scale in element 1 of update", number, R"("2")")},
        {"set_zooms", R"({"update":[{"zoom":2,"end":[9]}]})", wrong("end in element 1 of update", number, "[9]")},
        {"set_zooms", R"({"remove":"2"})", wrong("remove", wholes, R"("2")")},
        {"set_zooms", R"({"remove":[1.5]})", wrong("element 1 of remove", whole, "1.5")},
        {"set_zooms", R"({"add":{"start":20}})", wrong("add", objects, R"({"start":20})")},
        {"set_zooms", R"({"add":[{"start":20,"x":{}}]})", wrong("x in element 1 of add", number, "{}")},
        {"set_zooms", R"({"add":[{"start":20,"end":"25"}]})", wrong("end in element 1 of add", number, R"("25")")},
        {"set_clips", R"({"split_at":10})", wrong("split_at", numbers, "10")},
        {"set_clips", R"({"split_at":[10,"x"]})", wrong("element 2 of split_at", number, R"("x")")},
        {"set_clips", R"({"keep_from":"10"})", wrong("keep_from", number, R"("10")")},
        {"set_clips", R"({"keep_until":[50]})", wrong("keep_until", number, "[50]")},
        {"set_clips", R"({"split_at":[10],"remove":[1.5]})", wrong("element 1 of remove", whole, "1.5")},
        {"set_clips", R"({"restore":1})", wrong("restore", wholes, "1")},
        {"set_blanks", R"({"on":true,"threshold_db":"-40"})", wrong("threshold_db", number, R"("-40")")},
        {"set_blanks", R"({"on":false,"min_pause_secs":[1]})", wrong("min_pause_secs", number, "[1]")},
        {"set_style", R"({"background_color":5})", wrong("background_color", text, "5")},
        {"set_style", R"({"background_gradient":"#000000,#ffffff"})",
         wrong("background_gradient", R"(a list of texts such as ["a", "b"])", R"("#000000,#ffffff")")},
        {"set_style", R"({"background_gradient":["#000",1,"#fff"]})", wrong("element 2 of background_gradient", "a text in quotes", "1")},
        {"set_style", R"({"padding":"0.1"})", wrong("padding", number, R"("0.1")")},
        {"set_style", R"({"radius":true})", wrong("radius", number, "true")},
        {"set_style", R"({"shadow":"yes"})", wrong("shadow", flag, R"("yes")")},
        {"set_style", R"({"aspect":1})", wrong("aspect", text, "1")},
        {"set_style", R"({"cursor_scale":[2]})", wrong("cursor_scale", number, "[2]")},
        {"set_style", R"({"cursor_smoothing":"0"})", wrong("cursor_smoothing", number, R"("0")")},
        {"set_style", R"({"click_effect":1})", wrong("click_effect", flag, "1")},
        {"set_style", R"({"hide_idle_cursor":"false"})", wrong("hide_idle_cursor", flag, R"("false")")},
        {"set_style", R"({"padding":0.1,"speed":"2"})", wrong("speed", number, R"("2")")},
        {"set_style", R"({"reduce_noise":0})", wrong("reduce_noise", flag, "0")},
        {"set_style", R"({"noise_strength":"0.5"})", wrong("noise_strength", number, R"("0.5")")},
        // A long value is cut short.
        {"set_style", R"({"padding":"a padding that is written out in far too many words"})",
         wrong("padding", number, "\"a padding that is written out in far to\u2026")},
        // Cut between characters, never inside one.
        {"set_style", R"({"radius":"ééééééééééééééééééééééééééééé"})", wrong("radius", number, "\"ééééééééééééééééééé\u2026")},
    };
    // The checks inside are EXPECTs, so one wrong refusal doesn't hide the cases after it; the
    // trace tells which tool and arguments a failure belongs to.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        // A new library for each case, so that an edit saved by mistake can't change what the next
        // case starts from.
        Library lib;
        auto dir = lib.take("T", take_with_items());
        // Read after the take is written and before the call, since the later comparison is of the
        // file's bytes and not of the loaded project. Even a rewrite with equal values but other
        // formatting would show.
        const std::string before = test_support::read_text(dir / "project.json");
        Json arguments = Json::parse(c.arguments);
        // Added after parsing, so that the rows stay short and each call names a take that exists.
        // The refusal is then about the argument under test and not about a missing take.
        arguments["take"] = "T";
        EXPECT_EQ(refused(c.tool, arguments), c.refusal);
        EXPECT_EQ(test_support::read_text(dir / "project.json"), before);
    }
}

// null stands for a value not given: the assistant's way of leaving an argument out.
TEST(Edits, NullIsAnArgumentLeftOut) {
    Library lib;
    auto dir = lib.take("T", take_with_items());
    // The innermost braces are key and value pairs, the next pair makes them one object, and the
    // outer pair makes the list that "add" needs. With "remove" and "update" null, the one edit
    // left is the added mask, whose own null cover is left out in the same way.
    ok("set_masks", {{"take", "T"}, {"remove", nullptr}, {"update", nullptr}, {"add", {{{"start", 10}, {"end", 12}, {"x", 0},
                      {"y", 0}, {"w", 0.5}, {"h", 0.5}, {"cover", nullptr}}}}});
    auto saved = Project::load(dir / "project.json");
    // An ASSERT, because the next lines read through the loaded project; the count after it
    // likewise guards the index 2.
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->masks.size(), 3u);
    // The new mask comes after the two planted ones, and a cover left out becomes Solid.
    EXPECT_EQ(saved->masks[2].cover, quillora_core::mask::Cover::Solid);
    ok("set_style", {{"take", "T"}, {"padding", nullptr}, {"speed", nullptr}});
    // "saved" was loaded before the set_style call, so it still holds the padding from before. A
    // null read as zero or as a reset would differ from it unless the padding already had that
    // value.
    EXPECT_EQ(Project::load(dir / "project.json")->style.padding, saved->style.padding);
}
