// The copyable snippet on an in-memory page: the system clipboard, a label without a timer.
#include "app/mcp/dialog/snippet.h"

#include <gtest/gtest.h>

#include "ui/page.h"
#include "ui/ui.h"

using quillora::mcp::dialog::Snippet;
using quillora::mcp::dialog::SnippetProps;

TEST(Snippet, ShowsTheTextAndCopiesIt) {
    ui::Page page(ui::component(Snippet, SnippetProps{"sudo apt install ffmpeg"}));
    EXPECT_EQ(page.text(".mcp-snippet-wrap > pre.mcp-snippet"), "sudo apt install ffmpeg");
    EXPECT_EQ(page.text(".mcp-snippet-wrap > button.mcp-copy"), "Copy");
    // Rendering alone must not touch the clipboard; it stays empty until the click.
    EXPECT_FALSE(page.clipboard());
    page.click("button.mcp-copy");
    EXPECT_EQ(page.clipboard(), "sudo apt install ffmpeg");
    EXPECT_EQ(page.text("button.mcp-copy"), "Copied \u2713");
}

TEST(Snippet, CopiedStaysWithoutATimerAndAFailureTurnsItBack) {
    ui::Page page(ui::component(Snippet, SnippetProps{"brew install ffmpeg"}));
    page.click("button.mcp-copy");
    // Five simulated minutes would fire a timer that resets the label, if there were one.
    page.advance(std::chrono::minutes(5));
    page.click("button.mcp-copy");  // copies again, label unchanged
    EXPECT_EQ(page.text("button.mcp-copy"), "Copied \u2713");
    EXPECT_EQ(page.clipboard(), "brew install ffmpeg");

    // The label follows the latest attempt, so a failure after two successes brings back "Copy",
    // although the earlier copy did succeed.
    page.set_clipboard_fails(true);
    page.click("button.mcp-copy");
    EXPECT_EQ(page.text("button.mcp-copy"), "Copy");

    // A second page starts with nothing copied, which covers the other case: a first click that
    // fails must never show "Copied".
    ui::Page failing(ui::component(Snippet, SnippetProps{"x"}));
    failing.set_clipboard_fails(true);
    failing.click("button.mcp-copy");
    EXPECT_EQ(failing.text("button.mcp-copy"), "Copy");
}
