/*
 * Checks the commands, the settings snippet and the config path that a person is shown for
 * connecting the program to an assistant, and the opening of that config file. The texts depend
 * only on a name and a path, so most are compared whole. The opening tests work in temporary
 * folders, with the environment variables set for one scope and a recording program in place of a
 * real opener.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/testing/fake_programs.h"
#include "base/testing/temp_folder.h"
#include "desktop_kit/mcp/mcp_connect.h"

using namespace desktop_kit;
namespace fs = std::filesystem;
using test_support::eventually;
using test_support::read_text;

// The path has a space, so both commands put it in double quotes, while the snippet needs only its
// JSON quotes. The snippet's members are in alphabetical order, "args" before "command", and it
// ends without a line break.
TEST(McpConnect, TextsForAPathWithSpaces) {
    auto c = mcp::Connect::at("quillora", "/opt/My Apps/quillora");
    EXPECT_EQ(c.exe, "/opt/My Apps/quillora");
    EXPECT_EQ(c.claude_command, "claude mcp add quillora --scope user -- \"/opt/My Apps/quillora\" mcp");
    EXPECT_EQ(c.codex_command, "codex mcp add quillora -- \"/opt/My Apps/quillora\" mcp");
    EXPECT_EQ(c.snippet,
              "{\n  \"mcpServers\": {\n    \"quillora\": {\n      \"args\": [\n        \"mcp\"\n      ],\n"
              "      \"command\": \"/opt/My Apps/quillora\"\n    }\n  }\n}");
}

TEST(McpConnect, QuotesAndBadBytesInThePath) {
    // The snippet escapes as JSON; the commands keep the path as it is.
    auto quoted = mcp::Connect::at("quillora", "/tmp/a \"b\"\\c");
    EXPECT_NE(quoted.snippet.find(R"("command": "/tmp/a \"b\"\\c")"), std::string::npos);
    EXPECT_EQ(quoted.codex_command, "codex mcp add quillora -- \"/tmp/a \"b\"\\c\" mcp");
    auto bad = mcp::Connect::at("quillora", "/tmp/\xff" "x");
    // The byte 0xFF can't occur in UTF-8, so it is replaced by U+FFFD, the bytes EF BF BD. Without
    // that, nlohmann's default dump would throw on the path.
    EXPECT_EQ(bad.exe, "/tmp/\xEF\xBF\xBDx");
    EXPECT_NE(bad.snippet.find("/tmp/\xEF\xBF\xBDx"), std::string::npos);
}

TEST(McpConnect, CreateUsesTheRunningExecutable) {
    auto c = mcp::Connect::create("quillora");
    // On Linux this link leads to the running program, here the test itself.
    EXPECT_EQ(c.exe, fs::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(c, mcp::Connect::at("quillora", c.exe));
}

TEST(McpConnect, ConfigFileIsInTheConfigurationFolder) {
    EXPECT_EQ(mcp::desktop_config_file(fs::path("/home/ann/.config")),
              fs::path("/home/ann/.config/Claude/claude_desktop_config.json"));
    // No configuration folder gives no path, and opening then fails with a text of its own.
    EXPECT_EQ(mcp::desktop_config_file(std::nullopt), std::nullopt);
    EXPECT_EQ(mcp::open_desktop_config(std::nullopt).error().text, "Couldn't find your home folder.");

    // An empty xdg means the variable is unset. A relative value is ignored, as the XDG rules ask,
    // so the path falls back to .config in the home folder. Paths below home are shortened to "~".
    struct Case { std::optional<std::string> xdg; std::string shown; } cases[] = {
        {std::nullopt, "~/.config/Claude/claude_desktop_config.json"},
        {"relative/ignored", "~/.config/Claude/claude_desktop_config.json"},
        {"@HOME/conf", "~/conf/Claude/claude_desktop_config.json"},
        {"/etc/xdg-ann", "/etc/xdg-ann/Claude/claude_desktop_config.json"},
        {"@HOME-other/c", "@HOME-other/c/Claude/claude_desktop_config.json"},  // a sibling, not below home
    };
    test_support::TempFolder home;
    // The temporary home's path is known only at run time, so @HOME stands for it in the table; 5
    // is the length of that mark. Texts without it pass through unchanged.
    auto filled = [&](std::string text) {
        if (auto at = text.find("@HOME"); at != std::string::npos) text.replace(at, 5, home.path.string());
        return text;
    };
    test_support::ScopedEnv home_env("HOME", home.path.string());
    for (const auto& c : cases) {
        test_support::ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg ? std::optional(filled(*c.xdg)) : std::nullopt);
        auto connect = mcp::Connect::create("quillora");
        EXPECT_EQ(connect.config_path, filled(c.shown)) << c.xdg.value_or("unset");
        // "Library" is where macOS keeps settings; no path here may lead there.
        EXPECT_EQ(connect.config_path.find("Library"), std::string::npos);
    }
}

TEST(McpConnect, OpenMakesAMissingFileAndNeverTouchesAnExistingOne) {
    test_support::FakePrograms fakes;
    test_support::TempFolder home;
    test_support::ScopedEnv home_env("HOME", home.path.string());
    test_support::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    test_support::ScopedEnv opener("ORVANDEL_OPENER", "opener");
    const fs::path log = fakes.folder / "args";
    // The recorder writes its arguments to the log, so the test sees what would have been opened
    // without starting anything.
    fakes.add_recorder("opener", log);
    const fs::path file = home / ".config/Claude/claude_desktop_config.json";

    auto first = mcp::open_desktop_config();
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_EQ(read_text(file), "{\n  \"mcpServers\": {}\n}\n");
    // The text just compared is 2 + 18 + 1 + 2 = 23 bytes long, counting its three line breaks.
    EXPECT_EQ(fs::file_size(file), 23u);
    // The opener may still be running when the call returns, so the log is waited for.
    ASSERT_TRUE(eventually([&] { return fs::exists(log); }));
    EXPECT_EQ(test_support::recorded_args(log), std::vector<std::string>{file.string()});

    // Without this, the log from the first opening would satisfy the last wait even if nothing was
    // opened again.
    fs::remove(log);
    test_support::write_text(file, "{\"mine\": 1}");
    // Moved an hour back, so that any rewrite would give a clearly different time, even one with
    // the same contents.
    const auto before = fs::last_write_time(file) - std::chrono::hours(1);
    fs::last_write_time(file, before);
    ASSERT_TRUE(mcp::open_desktop_config());
    EXPECT_EQ(read_text(file), "{\"mine\": 1}");
    EXPECT_EQ(fs::last_write_time(file), before);
    EXPECT_TRUE(eventually([&] { return fs::exists(log); }));
    EXPECT_FALSE(fs::exists(home / "Library"));
}

TEST(McpConnect, OpenWithoutAnOpenerNamesWhatToInstall) {
    test_support::TempFolder home;
    test_support::ScopedEnv xdg("XDG_CONFIG_HOME", (home / "conf").string());
    // With no opener named and a PATH that leads nowhere, no program can be found on any machine.
    test_support::ScopedEnv opener("ORVANDEL_OPENER", std::nullopt);
    test_support::ScopedEnv path("PATH", "/nowhere");
    const fs::path file = home / "conf/Claude/claude_desktop_config.json";
    auto r = mcp::open_desktop_config();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "No program to open " + file.string() + " is installed: install xdg-utils.");
    EXPECT_TRUE(fs::exists(file));  // made all the same, for the person to open by hand
    EXPECT_FALSE(fs::exists(home / "Library"));
}

TEST(McpConnect, OpenReportsWhatItCouldNotMake) {
    test_support::TempFolder home;
    // A plain file takes the place of the parent folder, so making Claude below it fails with the
    // system's own "Not a directory", which the error passes on after the path.
    test_support::write_text(home / ".config", "a file where the folder goes");
    auto r = mcp::open_desktop_config(home / ".config");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Couldn't make " + (home / ".config/Claude").string() + ": Not a directory");
}
