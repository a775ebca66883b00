#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/testing/fake_programs.h"
#include "base/testing/temp_folder.h"
#include "desktop_kit/mcp_connect.h"

using namespace desktop_kit;
namespace fs = std::filesystem;
using test_support::eventually;
using test_support::read_text;

TEST(McpConnect, TextsForAPathWithSpaces) {
    auto c = mcp::Connect::at("quillora", "/opt/My Apps/quillora");
    EXPECT_EQ(c.exe, "/opt/My Apps/quillora");
    EXPECT_EQ(c.claude_command, "claude mcp add quillora --scope user -- \"/opt/My Apps/quillora\" mcp");
    EXPECT_EQ(c.codex_command, "codex mcp add quillora -- \"/opt/My Apps/quillora\" mcp");
    EXPECT_EQ(c.snippet,
              "{\n  \"mcpServers\": {\n    \"quillora\": {\n      \"args\": [\n        \"mcp\"\n      ],\n"
              "      \"command\": \"/opt/My Apps/quillora\"\n    }\n  }\n}");
    EXPECT_EQ(c.config_path, "~/Library/Application Support/Claude/claude_desktop_config.json");
}

TEST(McpConnect, QuotesAndBadBytesInThePath) {
    // The snippet escapes as JSON; the commands keep the path as it is.
    auto quoted = mcp::Connect::at("quillora", "/tmp/a \"b\"\\c");
    EXPECT_NE(quoted.snippet.find(R"("command": "/tmp/a \"b\"\\c")"), std::string::npos);
    EXPECT_EQ(quoted.codex_command, "codex mcp add quillora -- \"/tmp/a \"b\"\\c\" mcp");
    auto bad = mcp::Connect::at("quillora", "/tmp/\xff" "x");
    EXPECT_EQ(bad.exe, "/tmp/\xEF\xBF\xBDx");
    EXPECT_NE(bad.snippet.find("/tmp/\xEF\xBF\xBDx"), std::string::npos);
}

TEST(McpConnect, CreateUsesTheRunningExecutable) {
    auto c = mcp::Connect::create("quillora");
    EXPECT_EQ(c.exe, fs::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(c, mcp::Connect::at("quillora", c.exe));
}

TEST(McpConnect, ConfigFileIsBelowTheHomeFolder) {
    EXPECT_EQ(mcp::desktop_config_file(fs::path("/home/ann")),
              fs::path("/home/ann/Library/Application Support/Claude/claude_desktop_config.json"));
    EXPECT_EQ(mcp::desktop_config_file(std::nullopt), std::nullopt);
    EXPECT_EQ(mcp::open_desktop_config(std::nullopt).error().text, "Couldn't find your home folder.");
}

TEST(McpConnect, OpenMakesAMissingFileAndNeverTouchesAnExistingOne) {
    test_support::FakePrograms fakes;
    test_support::TempFolder home;
    test_support::ScopedEnv home_env("HOME", home.path.string());
    test_support::ScopedEnv opener("ORVANDEL_OPENER", "opener");
    const fs::path log = fakes.folder / "args";
    fakes.add_recorder("opener", log);
    const fs::path file = home / "Library/Application Support/Claude/claude_desktop_config.json";

    auto first = mcp::open_desktop_config();
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_EQ(read_text(file), "{\n  \"mcpServers\": {}\n}\n");
    EXPECT_EQ(fs::file_size(file), 23u);
    ASSERT_TRUE(eventually([&] { return fs::exists(log); }));
    EXPECT_EQ(test_support::recorded_args(log), std::vector<std::string>{file.string()});

    fs::remove(log);
    test_support::write_text(file, "{\"mine\": 1}");
    const auto before = fs::last_write_time(file) - std::chrono::hours(1);
    fs::last_write_time(file, before);
    ASSERT_TRUE(mcp::open_desktop_config());
    EXPECT_EQ(read_text(file), "{\"mine\": 1}");
    EXPECT_EQ(fs::last_write_time(file), before);
    EXPECT_TRUE(eventually([&] { return fs::exists(log); }));
}

TEST(McpConnect, OpenReportsWhatItCouldNotMake) {
    test_support::TempFolder home;
    test_support::write_text(home / "Library", "a file where the folder goes");
    auto r = mcp::open_desktop_config(home.path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Couldn't make " + (home / "Library/Application Support/Claude").string() +
                                  ": Not a directory");
}
