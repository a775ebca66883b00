/*
 * Checks the tool server's message layer from input text to output text. Single lines go through
 * mcp::read, which yields a ready message, a tool call for the handler, or nothing; the serve
 * tests run the whole loop, over in-memory streams or, in a child process, over the real standard
 * ones. Expected lines are compared byte for byte, which works because objects print their members
 * sorted by key, so "id" comes before "jsonrpc".
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/testing/temp_folder.h"
#include "desktop_kit/mcp/library_tools.h"
#include "desktop_kit/mcp/mcp.h"

using namespace desktop_kit;
using mcp::Json;

namespace {

// A server with two tools of its own and the shared library tools off; the library test turns them
// on in its own copy.
mcp::Server app_only() {
    return {"demo", "1.2.3", "Demo text.", [] { return Json::array({{{"name", "first"}}, {{"name", "second"}}}); }, false};
}

// The line the frame writes for an input line, or "" when it writes nothing or hands a call on.
std::string out_line(const mcp::Server& server, std::string_view in) {
    auto outcome = mcp::read(server, in);
    auto* message = std::get_if<Json>(&outcome);
    return message ? mcp::line_of(*message) : "";
}

// Runs the read loop over the input text with the handler and returns everything written.
std::string served(const mcp::Server& server, const mcp::Handler& handler, const std::string& input) {
    std::FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    mcp::serve(server, handler, in, out);
    std::fclose(in);
    // buffer and size are only dependable after a flush or close of the memory stream, so the
    // close has to come before the text is built; the buffer is then the caller's to free.
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

}  // namespace

// An id comes back with its value unchanged, whether number, text, null or object. A null id is
// still an id and gets an answer; a message without one is a notification and gets none. Text that
// doesn't parse has no id to return, so its error carries null.
TEST(McpRead, LinesAndTheirAnswers) {
    struct Case { std::string_view in, out; } cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n"},
        {R"({"id":null,"method":"ping"})", "{\"id\":null,\"jsonrpc\":\"2.0\",\"result\":{}}\n"},
        {R"({"id":"x-9","method":"ping"})", "{\"id\":\"x-9\",\"jsonrpc\":\"2.0\",\"result\":{}}\n"},
        {R"(  {"id":2.5,"method":"ping"}	)", "{\"id\":2.5,\"jsonrpc\":\"2.0\",\"result\":{}}\n"},
        {R"({"id":{"b":1,"a":[]},"method":"ping"})", "{\"id\":{\"a\":[],\"b\":1},\"jsonrpc\":\"2.0\",\"result\":{}}\n"},
        {"hello", "{\"error\":{\"code\":-32700,\"message\":\"not JSON\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n"},
        {R"({"id":1} {"id":2})", "{\"error\":{\"code\":-32700,\"message\":\"not JSON\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n"},
        {R"({"id":7,"method":"resources/list"})",
         "{\"error\":{\"code\":-32601,\"message\":\"no method resources/list\"},\"id\":7,\"jsonrpc\":\"2.0\"}\n"},
        {R"({"id":8})", "{\"error\":{\"code\":-32601,\"message\":\"no method \"},\"id\":8,\"jsonrpc\":\"2.0\"}\n"},
        {R"({"id":8,"method":"Ping"})", "{\"error\":{\"code\":-32601,\"message\":\"no method Ping\"},\"id\":8,\"jsonrpc\":\"2.0\"}\n"},
        {R"({"id":3,"method":"tools/list","params":{"cursor":"x"}})",
         "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{\"tools\":[{\"name\":\"first\"},{\"name\":\"second\"}]}}\n"},
        // Never answered: notifications, blank lines, batches and other non-objects.
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
        {"", ""},
        {" \t ", ""},
        {R"([{"id":1,"method":"ping"}])", ""},
        {"42", ""},
    };
    for (auto c : cases) EXPECT_EQ(out_line(app_only(), c.in), c.out) << c.in;
}

// The pair of 129 and 128 brackets pins the limit: 128 levels parse, one more is refused. The two
// long inputs are never closed, so they would fail anyway; they show that the refusal comes back
// as an ordinary error rather than exhausting the stack.
TEST(McpRead, NestingIsBoundedWhileReading) {
    std::string deep(200'000, '[');
    EXPECT_FALSE(mcp::parse(deep));
    EXPECT_FALSE(mcp::parse(std::string(129, '[') + std::string(129, ']')));
    EXPECT_TRUE(mcp::parse(std::string(128, '[') + std::string(128, ']')));
    std::string objects;
    for (int i = 0; i < 100'000; ++i) objects += "{\"a\":";
    EXPECT_EQ(out_line(app_only(), objects), "{\"error\":{\"code\":-32700,\"message\":\"not JSON\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n");
}

// The first number is 2^64-1, which fits only an unsigned integer; the second is -2^63, the lowest
// signed one. Going through a double would round the first to 18446744073709551616. The float
// keeps its ".0", so it stays a float for the next reader.
TEST(McpRead, NumbersKeepTheirKind) {
    auto v = mcp::parse(R"({"u":18446744073709551615,"i":-9223372036854775808,"f":1.0})");
    ASSERT_TRUE(v);
    EXPECT_EQ(mcp::line_of(*v), "{\"f\":1.0,\"i\":-9223372036854775808,\"u\":18446744073709551615}\n");
}

// Versions compare as text: a string that sorts up to "2025-06-18" is given back, and a later one
// gets "2025-06-18". So "2025-11-25" is capped at the '1' against '0' of the month, while
// "2025-06", a mere prefix, sorts earlier and is echoed. Values that aren't strings get
// "2025-06-18" too.
TEST(McpInitialize, VersionNegotiation) {
    struct Case { Json requested; std::string answered; } cases[] = {
        {"2024-11-05", "2024-11-05"},
        {"2025-06-18", "2025-06-18"},
        {"2025-03-26", "2025-03-26"},
        {"2025-11-25", "2025-06-18"},
        {"2025-06-18-draft", "2025-06-18"},  // longer with the same start sorts after
        {"2025-06", "2025-06"},
        {"", ""},
        {20250618, "2025-06-18"},
        {nullptr, "2025-06-18"},
    };
    for (auto& c : cases) EXPECT_EQ(mcp::negotiate(c.requested), c.answered) << c.requested;

    auto init = [](const mcp::Server& s, std::string_view line) {
        return std::get<Json>(mcp::read(s, line))["result"];
    };
    auto r = init(app_only(), R"({"id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})");
    EXPECT_EQ(r.dump(), R"({"capabilities":{"tools":{}},"instructions":"Demo text.","protocolVersion":"2024-11-05","serverInfo":{"name":"demo","version":"1.2.3"}})");
    EXPECT_EQ(init(app_only(), R"({"id":1,"method":"initialize"})")["protocolVersion"], "2025-06-18");
}

// Null members vanish from objects at every depth, but a null in an array stays, since dropping it
// would shift the elements after it: "d" keeps its leading null while "e" beside "f" goes.
TEST(McpAnswer, ToolValuesLoseNullMembersOnly) {
    struct Case { Json value; std::string text; } cases[] = {
        {Json::parse(R"({"a":null,"b":{"c":null,"d":[null,{"e":null,"f":1}]}})"), R"({"b":{"d":[null,{"f":1}]}})"},
        {"plain", R"("plain")"},
        {Json::parse(R"({"q":"say \"hi\""})"), R"({"q":"say \"hi\""})"},
        {42, "42"},
        {nullptr, "null"},
        {std::string("caf\xff"), "\"caf\xEF\xBF\xBD\""},  // a file name that is not UTF-8
    };
    for (auto& c : cases) EXPECT_EQ(mcp::pretty(c.value), c.text);

    mcp::Call call{"c1", "t", nullptr, nullptr};
    EXPECT_EQ(mcp::line_of(mcp::answer(call, Json{{"k", nullptr}, {"v", "x"}})),
              R"({"id":"c1","jsonrpc":"2.0","result":{"content":[{"text":"{\"v\":\"x\"}","type":"text"}],"isError":false}})" "\n");
    // A failure's sentence goes out as plain text, without the quotes a string result would get.
    // The raw literal needs its own delimiter because the sentence ends in a bracket followed by a
    // quote.
    EXPECT_EQ(mcp::line_of(mcp::answer(call, base::fail("no take \"a\" (list_takes gives them)"))),
              R"j({"id":"c1","jsonrpc":"2.0","result":{"content":[{"text":"no take \"a\" (list_takes gives them)","type":"text"}],"isError":true}})j" "\n");
}

TEST(McpRead, ToolCallsCarryTheirParts) {
    auto outcome = mcp::read(app_only(), R"({"id":5,"method":"tools/call","params":{"name":"cut","arguments":{"x":[1]},"_meta":{"progressToken":"p"}}})");
    auto* call = std::get_if<mcp::Call>(&outcome);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->id, 5);
    EXPECT_EQ(call->name, "cut");
    EXPECT_EQ(call->arguments, Json::parse(R"({"x":[1]})"));
    EXPECT_EQ(call->progress_token, "p");

    // A name of the wrong type becomes empty and missing parts stay null: read still hands the
    // call over instead of refusing it.
    auto bare = std::get<mcp::Call>(mcp::read(app_only(), R"({"id":6,"method":"tools/call","params":{"name":3}})"));
    EXPECT_EQ(bare.name, "");
    EXPECT_TRUE(bare.arguments.is_null());
    EXPECT_TRUE(bare.progress_token.is_null());
}

// The carriage return before the first line feed does no harm, the blank line is skipped, and the
// exception thrown by "boom" becomes an error result naming the tool, so the lines after it are
// still served. The ping is answered without reaching the handler, which is why seen holds three
// names.
TEST(McpServe, AnswersInOrderAndSurvivesThrowingTools) {
    std::vector<std::string> seen;
    mcp::Handler handler = [&](std::string_view name, const Json& args) -> mcp::Answer {
        seen.emplace_back(name);
        if (name == "boom") throw std::runtime_error("bad bytes");
        if (name == "fail") return base::fail("no take x");
        return Json{{"echo", args}};
    };
    std::string input =
        "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"boom\"}}\r\n"
        "\n"
        "{\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"echo\",\"arguments\":{\"a\":null,\"b\":2}}}\n"
        "{\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":\"fail\"}}\n"
        "{\"id\":4,\"method\":\"ping\"}";  // the last line may lack its line feed
    EXPECT_EQ(served(app_only(), handler, input),
              "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"the tool boom failed: bad bytes\",\"type\":\"text\"}],\"isError\":true}}\n"
              "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"{\\\"echo\\\":{\\\"b\\\":2}}\",\"type\":\"text\"}],\"isError\":false}}\n"
              "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"no take x\",\"type\":\"text\"}],\"isError\":true}}\n"
              "{\"id\":4,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
    EXPECT_EQ(seen, (std::vector<std::string>{"boom", "echo", "fail"}));
}

// 0xC3 opens a two-byte UTF-8 sequence, but a quote follows it. The loop ends there without
// answering, so the well-formed line with id 3 stays unanswered too. Pings need no handler, hence
// the null one.
TEST(McpServe, StopsAtALineThatIsNotUtf8) {
    std::string input = "{\"id\":1,\"method\":\"ping\"}\n{\"id\":2,\"method\":\"p\xc3\"}\n{\"id\":3,\"method\":\"ping\"}\n";
    EXPECT_EQ(served(app_only(), nullptr, input), "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
}

TEST(McpLibrary, LibraryToolsFollowTheApplicationsAndAnswerFirst) {
    test_support::TempFolder folder;
    test_support::ScopedEnv env{"ORVANDEL_LIBRARY", folder.path.string()};
    auto server = app_only();
    server.library = true;

    auto list = std::get<Json>(mcp::read(server, R"({"id":1,"method":"tools/list"})"))["result"]["tools"];
    // The application's two tools come first, then nine from the library, at 2 to 10; the
    // assertion stops the test before the indexing below.
    ASSERT_EQ(list.size(), 11u);
    EXPECT_EQ(list[0]["name"], "first");
    EXPECT_EQ(list[2]["name"], "list_media");
    EXPECT_EQ(list[10]["name"], "add_media");
    EXPECT_EQ(mcp::instructions(server), "Demo text. " + std::string(mcp::library_tools::instructions));

    // Records what falls through to the application. Names match by exact case: list_media is
    // answered by the library, List_media is not. get_media with a string for arguments is refused
    // by the library itself, so it isn't passed on either.
    std::vector<std::string> handled;
    mcp::Handler handler = [&](std::string_view name, const Json&) -> mcp::Answer {
        handled.emplace_back(name);
        return base::fail("no tool " + std::string(name));
    };
    std::string input =
        "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"list_media\",\"arguments\":{}}}\n"
        "{\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"List_media\"}}\n"
        "{\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":\"get_media\",\"arguments\":\"x\"}}\n";
    EXPECT_EQ(served(server, handler, input),
              "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"{\\\"items\\\":[],\\\"total\\\":0}\",\"type\":\"text\"}],\"isError\":false}}\n"
              "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"no tool List_media\",\"type\":\"text\"}],\"isError\":true}}\n"
              "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"get_media: the arguments should be an object of named values, not \\\"x\\\". Nothing was done.\",\"type\":\"text\"}],\"isError\":true}}\n");
    EXPECT_EQ(handled, std::vector<std::string>{"List_media"});
}

// While serve runs, what the handler and its child process print goes to standard error, the
// stream EXPECT_EXIT matches its pattern against. The output file must then hold the one answer
// alone, since a stray line there would break the protocol for the client.
TEST(McpServeDeathTest, StandardOutputCarriesProtocolLinesAlone) {
    test_support::TempFolder folder;
    test_support::write_text(folder / "in", "{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"noisy\"}}\n");
    auto out = folder / "out";
    // In a child of the test: the frame takes over the process's own standard input and output.
    EXPECT_EXIT(
        {
            if (!std::freopen((folder / "in").c_str(), "r", stdin) || !std::freopen(out.c_str(), "w", stdout)) std::_Exit(3);
            mcp::serve(app_only(), [](std::string_view, const Json&) -> mcp::Answer {
                std::printf("stray print\n");
                // Flushed before the child runs, or the buffered text could come after "child
                // output" and miss the pattern's order.
                std::fflush(stdout);
                base::process::run({.argv = {"/bin/echo", "child output"}, .output = base::process::Out::Inherit});
                return Json("done");
            });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "stray print.*child output");
    EXPECT_EQ(test_support::read_text(out),
              "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"\\\"done\\\"\",\"type\":\"text\"}],\"isError\":false}}\n");
}
