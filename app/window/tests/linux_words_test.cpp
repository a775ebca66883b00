// Every text a person or an assistant reads speaks of this desktop: the screens as they render,
// every tool's description and the error texts the tool server and the window can answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/editor/exporting/ffmpeg_help.h"
#include "app/mcp/tools.h"
#include "app/remote/handle.h"
#include "app/remote/sources.h"
#include "app/window/tests/root_page.h"
#include "ui/page.h"

namespace {

// Names of things only a Mac has.
const std::vector<std::string> mac_words = {"Mac",  "\u2318", "\u2325",         "Finder",     "Homebrew",
                                            "brew", "Dock",   "menu bar",       "System Settings",
                                            "disk image"};

// Markup without its stylesheets: font lists name Mac fonts, which nobody reads.
std::string without_styles(std::string markup) {
    for (size_t at; (at = markup.find("<style>")) != std::string::npos;) {
        size_t end = markup.find("</style>", at);
        markup.erase(at, end == std::string::npos ? std::string::npos : end + 8 - at);
    }
    return markup;
}

void expect_linux_words(const std::string& where, const std::string& markup) {
    const std::string text = without_styles(markup);
    for (const auto& word : mac_words)
        EXPECT_EQ(text.find(word), std::string::npos) << where << " says \"" << word << "\": " << text;
}

}  // namespace

TEST(LinuxWords, ScreensToolsAndErrorsNameNothingOfTheMac) {
    window_tests::make_take("a take");
    struct Desktop { const char* name; bool hot_key, tray; } desktops[] = {
        {"hot key and tray icon", true, true}, {"no tray icon", true, false}, {"neither", false, false}};
    for (auto d : desktops) {
        window_tests::RootPage page([&](window_tests::FakeDesktop& fake) {
            fake.refuse_hot_key = !d.hot_key;
            fake.with_item = d.tray;
        });
        // The markup, so tooltips and labels count as well as the text.
        expect_linux_words(std::string("root view, ") + d.name, page->html("body"));
        if (d.tray) {
            page->click(page->find_text("button", "MCP"));
            expect_linux_words("connect dialog", page->html("body"));
        }
    }
    {
        window_tests::RootPage page;
        page->click("button.kit-model");
        expect_linux_words("settings window", page->html("body"));
    }
    ui::Page help(ui::component(quillora::ffmpeg_help::FfmpegHelp));
    expect_linux_words("ffmpeg help", help.html("body"));

    expect_linux_words("tool list", quillora::mcp::tools::tools().dump());
    expect_linux_words("screen permission", std::string(quillora::remote::permission_text));
    expect_linux_words("recording turned off", std::string(quillora::remote::turned_off));
    expect_linux_words("sources answer", quillora::remote::sources_answer({}, {}, {}, std::string(quillora::remote::permission_text)).dump());
}
