// The dispatcher, the reading of arguments and the catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/mcp/args.h"
#include "app/mcp/call.h"
#include "app/mcp/tools.h"
#include "base/testing/temp_folder.h"
#include "desktop_kit/mcp/mcp.h"

namespace fs = std::filesystem;
using desktop_kit::mcp::Json;

// A name must match byte for byte, with no trimming and no folding of case. The last one is built
// with a length of 11, the ten characters of list_takes plus a NUL byte, which a plain literal
// would lose.
TEST(Dispatch, NamesAreComparedAsBytes) {
    for (std::string name : std::vector<std::string>{"Export", "export ", "", " list_takes", "LIST_TAKES", "list_takes\n", std::string("list_takes\0", 11)}) {
        auto answer = quillora::mcp::run(name, Json::object());
        ASSERT_FALSE(answer) << name;
        EXPECT_EQ(answer.error().text, "no tool " + name);
        // An unknown name is refused in the same words when the arguments are null instead of an
        // object.
        EXPECT_EQ(quillora::mcp::call(name, nullptr).error().text, "no tool " + name);
    }
}

TEST(Arguments, KindsAndAbsence) {
    // As they come over the wire: the parser keeps how each number was written.
    auto wire = [](const std::string& text) { return *desktop_kit::mcp::parse(text); };
    // `whole` goes by how the number is written, so 5.0 and 1e3 are numbers but not whole ones.
    // 18446744073709551615 is the largest 64-bit unsigned value; one more still reads as a number,
    // no longer as a whole one.
    struct Case { const char* value; bool whole; bool number; } cases[] = {
        {"5", true, true},     {"0", true, true},      {"5.0", false, true}, {"1e3", false, true},
        {"-1", false, true},   {"0.5", false, true},   {"\"5\"", false, false}, {"true", false, false},
        {"null", false, false}, {"[5]", false, false}, {"18446744073709551615", true, true},
        {"18446744073709551616", false, true},
    };
    for (auto c : cases) {
        Json arguments = wire(std::string("{\"n\":") + c.value + "}");
        EXPECT_EQ(quillora::mcp::args::whole(arguments, "n").has_value(), c.whole) << c.value;
        EXPECT_EQ(quillora::mcp::args::number(arguments, "n").has_value(), c.number) << c.value;
    }
    // Arguments that are no object hold no argument at all.
    for (const char* text : {"null", "[{\"n\":5}]", "\"n\"", "5"}) {
        EXPECT_FALSE(quillora::mcp::args::whole(wire(text), "n")) << text;
        EXPECT_FALSE(quillora::mcp::args::text(wire(text), "n")) << text;
    }
    // Elements that aren't whole numbers are skipped, not refused: of the six here only 2 and 4
    // stay, in their order.
    EXPECT_EQ(quillora::mcp::args::wholes(wire("{\"r\":[2,\"3\",2.0,-1,4,null]}"), "r"), (std::vector<uint64_t>{2, 4}));
    EXPECT_TRUE(quillora::mcp::args::wholes(wire("{\"r\":2}"), "r").empty());
}

TEST(Catalogue, EqualsTheWrittenCatalogue) {
    std::string golden = test_support::read_text(fs::path(QUILLORA_SOURCE_DIR) / "app/mcp/tests/catalogue.json");
    while (!golden.empty() && golden.back() == '\n') golden.pop_back();
    // The comparison is of text, so the order of the keys counts as well. `dump()` ends without a
    // newline, hence the trimming above.
    EXPECT_EQ(quillora::mcp::tools::tools().dump(), golden);
}

TEST(Catalogue, ServesEveryToolInOrder) {
    std::vector<std::string> all, served;
    for (const auto& t : quillora::mcp::tools::tools()) all.push_back(t["name"]);
    for (const auto& t : quillora::mcp::tools::served()) served.push_back(t["name"]);
    // This has to be an ASSERT: `front()` and `back()` below are undefined on an empty list.
    ASSERT_EQ(all.size(), 19u);
    EXPECT_EQ(all.front(), "list_takes");
    EXPECT_EQ(all.back(), "cancel_recording");
    EXPECT_EQ(served, all);
    for (const auto& name : all) EXPECT_TRUE(quillora::mcp::is_built(name)) << name;
}
