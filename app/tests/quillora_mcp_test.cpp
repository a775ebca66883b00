// The built executable, driven as an assistant drives it: lines on its standard input.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/testing/temp_folder.h"

namespace fs = std::filesystem;

namespace {

const std::string not_json = "{\"error\":{\"code\":-32700,\"message\":\"not JSON\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n";

base::process::Finished run_quillora(std::vector<std::string> args, std::string input,
                                     std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
    base::process::Command command;
    command.argv = {QUILLORA_EXECUTABLE};
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    command.input = base::process::In::Text;
    command.input_text = std::move(input);
    command.env = std::move(env);
    command.timeout = std::chrono::seconds(30);
    auto finished = base::process::run(command);
    EXPECT_TRUE(finished) << (finished ? "" : finished.error().text);
    return finished ? *finished : base::process::Finished{};
}

}  // namespace

TEST(QuilloraMcp, AnswersLineByLineInOrder) {
    std::string input =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n"
        "hello\n"
        "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"resources/list\"}\n"
        "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
        "\n"
        "[{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"ping\"}]\n"
        "{\"id\":null,\"method\":\"ping\"}\n"
        "{\"id\":\"s-1\",\"method\":\"ping\"}\n"
        "{\"id\":1,\"method\":\"ping\"} {\"id\":2,\"method\":\"ping\"}\n"
        "{\"id\":\"no\",\"method\":\"tools/call\",\"params\":{\"name\":\"no_such_tool\"}}\n";
    auto f = run_quillora({"mcp"}, input);
    EXPECT_EQ(f.code, 0);
    EXPECT_EQ(f.output,
              "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n" + not_json +
              "{\"error\":{\"code\":-32601,\"message\":\"no method resources/list\"},\"id\":7,\"jsonrpc\":\"2.0\"}\n"
              "{\"id\":null,\"jsonrpc\":\"2.0\",\"result\":{}}\n"
              "{\"id\":\"s-1\",\"jsonrpc\":\"2.0\",\"result\":{}}\n" + not_json +
              "{\"id\":\"no\",\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"no tool no_such_tool\",\"type\":\"text\"}],\"isError\":true}}\n");

    std::string many, expected;
    for (int i = 0; i < 300; ++i) {
        many += "{\"id\":" + std::to_string(i) + ",\"method\":\"ping\"}\n";
        expected += "{\"id\":" + std::to_string(i) + ",\"jsonrpc\":\"2.0\",\"result\":{}}\n";
    }
    EXPECT_EQ(run_quillora({"mcp"}, many).output, expected);
}

TEST(QuilloraMcp, InitializeNegotiatesAndJoinsTheInstructions) {
    struct Case { std::string params, version; } cases[] = {
        {"{\"protocolVersion\":\"2024-11-05\"}", "2024-11-05"},
        {"{\"protocolVersion\":\"2026-01-01\"}", "2025-06-18"},
        {"{}", "2025-06-18"},
    };
    for (auto& c : cases) {
        auto f = run_quillora({"mcp"}, "{\"id\":1,\"method\":\"initialize\",\"params\":" + c.params + "}\n");
        auto answer = nlohmann::json::parse(f.output);
        EXPECT_EQ(answer["result"]["protocolVersion"], c.version) << c.params;
        EXPECT_EQ(answer["result"]["serverInfo"], (nlohmann::json{{"name", "quillora"}, {"version", "0.1.64"}}));
        std::string text = answer["result"]["instructions"];
        EXPECT_TRUE(text.starts_with("Quillora turns screen recordings into polished videos: "));
        EXPECT_TRUE(text.ends_with("leave out.")) << text;
    }
}

TEST(QuilloraMcp, SurvivesDeepNestingAndAClosedOutput) {
    auto f = run_quillora({"mcp"}, std::string(200'000, '[') + "\n{\"id\":2,\"method\":\"ping\"}\n");
    EXPECT_EQ(f.code, 0);
    EXPECT_EQ(f.output, not_json + "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{}}\n");

    // The reader of its output is gone before the answers are written; the server must still
    // read its input to the end and exit normally.
    base::process::Command command;
    command.argv = {"/bin/sh", "-c",
                    "{ { sleep 0.3; printf '%s\\n' '{\"id\":1,\"method\":\"ping\"}' '{\"id\":2,\"method\":\"ping\"}'; } "
                    "| \"$0\" mcp; echo \"exit=$?\" >&2; } | true",
                    QUILLORA_EXECUTABLE};
    command.timeout = std::chrono::seconds(30);
    auto closed = base::process::run(command);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->error, "exit=0\n");
}

TEST(QuilloraMcp, OnlyTheExactArgumentServes) {
    test_support::TempFolder home;
    std::vector<std::pair<std::string, std::optional<std::string>>> env = {
        {"HOME", home.path.string()}, {"XDG_CONFIG_HOME", (home / "config").string()}};
    auto f = run_quillora({"mcp", "extra"}, "{\"id\":1,\"method\":\"ping\"}\n", env);
    EXPECT_EQ(f.output, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
    EXPECT_TRUE(fs::is_empty(home.path)) << "the tool server makes no data folder and takes no lock";

    for (std::vector<std::string> args : {std::vector<std::string>{}, {"MCP"}, {"mcp "}, {"--mcp"}}) {
        auto windowed = run_quillora(args, "{\"id\":1,\"method\":\"ping\"}\n", env);
        EXPECT_NE(windowed.code, 0);
        EXPECT_EQ(windowed.output, "");
        EXPECT_NE(windowed.error.find("window is not built yet"), std::string::npos) << windowed.error;
    }
}
