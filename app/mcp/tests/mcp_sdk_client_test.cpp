// The official MCP TypeScript SDK as an outside client of the built executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "app/mcp/tests/sdk_client.h"
#include "app/mcp/tools.h"
#include "base/process.h"
#include "base/testing/temp_folder.h"
#include "core/project.h"

namespace fs = std::filesystem;

// Starts the built executable through a Node script that uses the official SDK, then checks the
// single JSON report the script prints. The test prepares the script's folder, an empty media
// library and one take named Demo; the calls are made inside the script, and its report holds one
// member for each thing checked here. Since the client is independent code, this covers the
// negotiation and the shape of the answers as an outside program sees them. It needs node and npm,
// and fails rather than skips without them.
TEST(QuilloraMcpSdk, OfficialClientNegotiatesListsAndCalls) {
    auto node = base::process::find_program("node");
    auto npm = base::process::find_program("npm");
    ASSERT_TRUE(node && npm) << "node and npm are needed for the SDK client (make setup installs them)";
    auto prepared = sdk_client::prepared(*npm);
    ASSERT_TRUE(prepared) << prepared.error().text;
    fs::path folder = *prepared;

    test_support::TempFolder library;
    test_support::TempFolder takes;
    fs::create_directories(takes / "Demo");
    test_support::write_text(takes / "Demo" / "screen.mov", "");
    auto demo = quillora_core::project::Project::create(1920, 1080, {}, 20);
    // Three zooms, so that asking for number 4 is one past the end and gives "no zoom 4: the take
    // has 3".
    demo.zooms = {{1, 2, 1.8f, 0.5f, 0.5f}, {4, 5, 1.8f, 0.5f, 0.5f}, {7, 8, 1.8f, 0.5f, 0.5f}};
    ASSERT_TRUE(demo.save(takes / "Demo" / "project.json"));
    // Kept to show at the end that neither the refused zoom edit nor the misspelt style argument
    // touched the project.
    const std::string before = test_support::read_text(takes / "Demo" / "project.json");

    base::process::Command command;
    // The script takes its arguments by position: the executable to start, the media library's
    // folder, then the takes' folder. Swapping the last two would list no Demo.
    command.argv = {node->string(), (folder / "client.mjs").string(), QUILLORA_EXECUTABLE, library.path.string(),
                    takes.path.string()};
    command.cwd = folder;
    command.timeout = std::chrono::seconds(60);
    auto run = base::process::run(command);
    // Two separate failures: the first means that the program couldn't be run at all, the second
    // that the script ran and ended badly, in which case its error output is shown.
    ASSERT_TRUE(run) << run.error().text;
    ASSERT_TRUE(run->ok()) << run->error;

    auto found = nlohmann::json::parse(run->output);
    EXPECT_EQ(found["negotiated"], "2025-06-18");
    EXPECT_EQ(found["server"], (nlohmann::json{{"name", "quillora"}, {"version", "0.1.64"}}));
    EXPECT_TRUE(found["instructions"].get<std::string>().starts_with("Quillora turns screen recordings"));
    // The application's tools in catalogue order, then the library's nine.
    std::vector<std::string> expected;
    // Taken from the catalogue itself, so that a new application tool needs no change here, while
    // the library's names are written out. The lists are compared whole, so order counts and an
    // extra tool fails as a lost one does.
    for (const auto& tool : quillora::mcp::tools::served()) expected.push_back(tool["name"]);
    for (const char* name : {"list_media", "get_media", "calendar", "plan_media", "fulfil_plan", "set_media_status",
                             "set_media_tags", "set_media_notes", "add_media"})
        expected.push_back(name);
    EXPECT_EQ(found["tools"], nlohmann::json(expected));
    // Compared with an empty list and not just tested for being empty: if the report lacked this
    // member, it would read as null and fail.
    EXPECT_EQ(found["schemaProblems"], nlohmann::json::array());
    EXPECT_EQ(found["planned"]["status"], "planned");
    // The media library starts empty, so the one item listed must be the one the script has just
    // planned; the ids are compared to make sure.
    EXPECT_EQ(found["listed"]["total"], 1);
    EXPECT_EQ(found["listed"]["items"][0]["id"], found["planned"]["id"]);
    EXPECT_EQ(found["refused"], (nlohmann::json{{"isError", true}, {"text", "id is required"}}));
    EXPECT_EQ(found["takes"]["takes"][0]["take"], "Demo");
    EXPECT_EQ(found["zoomRefused"], (nlohmann::json{{"isError", true}, {"text", "no zoom 4: the take has 3"}}));
    EXPECT_EQ(found["misspelt"], (nlohmann::json{{"isError", true},
                                                 {"text", "set_style: backgroud_color is not an argument of this tool; "
                                                          "did you mean background_color? Nothing was saved."}}));
    EXPECT_EQ(test_support::read_text(takes / "Demo" / "project.json"), before);
}
