/*
 * Renders the ffmpeg help on a test page and checks its texts, the copy button and the download
 * link. What the help meets outside itself is replaced before it matters: the configuration folder
 * through the environment, the clipboard by the page's own, and the browser by a recorder standing
 * in for xdg-open. The case without a configuration folder changes its process for good, so it
 * runs in a child that reports through its exit code.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "app/editor/exporting/ffmpeg_help.h"
#include "base/folders.h"
#include "base/testing/fake_programs.h"
#include "base/testing/temp_folder.h"
#include "export/ffmpeg/tools.h"
#include "ui/page.h"

using quillora::ffmpeg_help::FfmpegHelp;
using test_support::ScopedEnv;
namespace fs = std::filesystem;

namespace {

TEST(FfmpegHelp, TellsHowToInstallFfmpegAndWhereToPutIt) {
    test_support::TempFolder config;
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path.string());
    ui::Page page(ui::component(FfmpegHelp));
    EXPECT_EQ(page.all(".ffmpeg-help > p")[0].text(),
              "Quillora needs ffmpeg to read and export videos, and couldn't download it. Install it yourself, then "
              "try again:");
    EXPECT_EQ(page.text(".mcp-snippet"), "sudo apt install ffmpeg");
    const auto hints = page.all(".ffmpeg-help > p.hint");
    ASSERT_EQ(hints.size(), 2u);
    EXPECT_EQ(hints[0].text(), "Paste it in a terminal.");
    const std::string tools = (config.path / "Tarnwick" / "tools").string();
    EXPECT_EQ(hints[1].text(), "Or download ffmpeg and put ffmpeg in " + tools + ".");
    EXPECT_EQ(page.text(".ffmpeg-help code"), tools);
}

// A system without a configuration folder: no home in the environment nor in the user database,
// which takes a user the database doesn't know, in a child process of its own.
TEST(FfmpegHelp, WithoutAConfigurationFolderShowsTheRelativeToolsPath) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can become a user without an account";
    // The threadsafe style starts the test program afresh for the child instead of only forking,
    // so threads of the parent can't leave it with locks that nobody releases.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells what happened: 0 for the expected relative path, 1 for another text, 2
    // when the user couldn't be changed or a configuration folder was still found.
    EXPECT_EXIT(
        {
            ::unsetenv("XDG_CONFIG_HOME");
            ::unsetenv("HOME");
            if (::setuid(54321) != 0 || base::folders::config()) std::_Exit(2);
            ui::Page page(ui::component(FfmpegHelp));
            const std::string shown = page.text(".ffmpeg-help code");
            std::_Exit(shown == quillora_export::tools::dir(std::nullopt).string() && fs::path(shown).is_relative() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(FfmpegHelp, CopyPutsExactlyTheCommandOnTheClipboard) {
    ui::Page page(ui::component(FfmpegHelp));
    EXPECT_EQ(page.text(".mcp-copy"), "Copy");
    page.click(".mcp-copy");
    EXPECT_EQ(page.clipboard(), std::optional<std::string>("sudo apt install ffmpeg"));
    EXPECT_EQ(page.text(".mcp-copy"), "Copied \u2713");
    // A second copy must leave the label as it is; a click that merely toggled it would show
    // "Copy" here.
    page.click(".mcp-copy");
    EXPECT_EQ(page.text(".mcp-copy"), "Copied \u2713");
    // A clipboard that refuses turns the label back.
    page.set_clipboard_fails(true);
    page.click(".mcp-copy");
    EXPECT_EQ(page.text(".mcp-copy"), "Copy");
}

TEST(FfmpegHelp, TheLinkOpensFfmpegsDownloadPageInTheBrowser) {
    test_support::FakePrograms programs;
    const fs::path log = programs.folder / "opened";
    programs.add_recorder("xdg-open", log);
    ui::Page page(ui::component(FfmpegHelp));
    const auto link = page.find_text("a", "download ffmpeg");
    ASSERT_TRUE(link);
    // It leads nowhere inside the window.
    EXPECT_TRUE(link.prevents("click"));
    page.click(link);
    // The opener runs as a program of its own, so its log can still be empty when the click
    // returns.
    ASSERT_TRUE(test_support::eventually([&] { return !test_support::recorded_args(log).empty(); }));
    const auto args = test_support::recorded_args(log);
    // Stops the test here unless there is exactly one argument, since args[0] is read below.
    ASSERT_EQ(args.size(), 1u);
    EXPECT_TRUE(args[0].starts_with("https://")) << args[0];
    EXPECT_TRUE(args[0].ends_with("/download.html")) << args[0];
}

}  // namespace
