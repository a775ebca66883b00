// The connect window: its steps and texts, the copy buttons, the config file line and closing.
#include "desktop_kit/ui/connect.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/testing/fake_programs.h"
#include "base/testing/temp_folder.h"
#include "desktop_kit/mcp/mcp_connect.h"
#include "kit_record.h"
#include "ui/page.h"
#include "ui/ui.h"

using namespace desktop_kit::ui;
using ::ui::component;
using ::ui::Node;
using ::ui::Page;
namespace fs = std::filesystem;

namespace {

// Renders ConnectWindow into a page, finds its parts by CSS selector and feeds it clicks and
// script messages. The window helper gives each page the same intro, example and check label, plus
// a close callback that adds to the caller's counter, so the counter has to outlive the page. The
// tests that render call kit_record first, because the window's texts carry the application's
// name. Lists of buttons and hints are fetched again after a click, so each check sees the page as
// it then stands.
Node window(int* closed, std::optional<std::string> note = std::nullopt) {
    return component(connect::ConnectWindow,
                     {"Ask for edits.", "\u201cCut the pauses.\u201d", note,
                      ::ui::label(::ui::cls("check"), "App's own line"), [closed] { ++*closed; }});
}

}  // namespace

TEST(ConnectWindow, ShowsItsStepsAndTheApplicationsTexts) {
    kit_record();
    int closed = 0;
    Page page(window(&closed));
    // The snippet, the commands, the config path and the exe are compared with this value, so the
    // test holds no literal of them.
    const auto connect = desktop_kit::mcp::Connect::create("quillora");
    EXPECT_EQ(page.text(".kit-connect-head h2"), "Use Quillora from Claude or Codex");
    EXPECT_EQ(page.find("button.kit-connect-close").attr("title"), "Close");
    EXPECT_EQ(page.text("button.kit-connect-close"), "\u00d7");
    auto body = page.find(".kit-connect-body");
    EXPECT_EQ(body.find("p").text(), "Ask for edits.");
    EXPECT_TRUE(page.exists(".kit-connect-body > label.check"));

    auto steps = page.all(".kit-connect-step");
    ASSERT_EQ(steps.size(), 4u);
    // An h3's text runs the number badge and the title together: badge "3" and title "Codex" read
    // "3Codex".
    const char* headings[] = {"1Claude Desktop \u2013 Chat",
                              "2Claude Code \u2013 terminal and the desktop app\u2019s Code tab", "3Codex",
                              "4Try it"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(steps[i].find("h3").text(), headings[i]);
        EXPECT_EQ(steps[i].find(".kit-connect-num").text(), std::to_string(i + 1));
    }
    EXPECT_EQ(steps[0].find("p.kit-connect-hint").text(),
              "Open Claude\u2019s config file, paste this in and save, then quit Claude completely and open it "
              "again. Quillora then shows under Connectors. If the file already has an mcpServers section, add "
              "just the quillora entry to it.");
    auto pres = page.all(".kit-connect-snippet pre");
    ASSERT_EQ(pres.size(), 3u);
    EXPECT_EQ(pres[0].text(), connect.snippet);
    EXPECT_EQ(pres[1].text(), connect.claude_command);
    EXPECT_EQ(pres[2].text(), connect.codex_command);
    // Index 1 is the step's second hint. Its text ends with the label of the button inside it,
    // "Open config file".
    EXPECT_EQ(steps[0].all("p.kit-connect-hint")[1].text(),
              "The file: " + connect.config_path + " Open config file");
    EXPECT_EQ(page.text(".kit-connect-body").find("Library"), std::string::npos);
    EXPECT_EQ(steps[3].find("p").text(), "Ask: \u201cCut the pauses.\u201d");
    const std::string note = page.text("p.kit-connect-hint.kit-connect-note");
    // rfind with position 0 can only match at the very start, so this is a starts-with check.
    EXPECT_EQ(note.rfind("Claude in the browser (", 0), 0u) << note;
    EXPECT_EQ(page.text(".kit-connect-note code"), connect.exe + " mcp");
    EXPECT_EQ(page.count("style"), 2u);
}

// The given note is followed by one space and then the fixed paragraph, which must not be replaced
// by it.
TEST(ConnectWindow, ANoteComesFirstInTheClosingParagraph) {
    kit_record();
    int closed = 0;
    Page page(window(&closed, "Other tools too."));
    EXPECT_EQ(page.text(".kit-connect-note").rfind("Other tools too. Claude in the browser (", 0), 0u);
}

TEST(ConnectWindow, EachCopyButtonCopiesItsOwnCodeAndStaysCopied) {
    kit_record();
    int closed = 0;
    Page page(window(&closed));
    auto buttons = [&] { return page.all(".kit-connect-snippet button.kit-connect-copy"); };
    ASSERT_EQ(buttons().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        page.click(buttons()[i]);
        const std::string code = page.all(".kit-connect-snippet pre")[i].text();
        // Scripts of earlier clicks stay on the page's list, so from the second round on the check
        // relies on script() giving the latest match.
        auto script = page.script("navigator.clipboard");
        ASSERT_TRUE(script);
        // The script holds the code as a JSON literal, so the search is for the dumped, escaped
        // form.
        EXPECT_NE(script->text.find(nlohmann::json(code).dump()), std::string::npos) << script->text;
        EXPECT_NE(script->text.find("execCommand('copy')"), std::string::npos);
        // After the click at i = 1, buttons 0 and 1 read "Copied" and button 2 still reads "Copy".
        for (size_t j = 0; j < 3; ++j) EXPECT_EQ(buttons()[j].text(), j <= i ? "Copied \u2713" : "Copy");
    }
    // A second click on a copied button must not turn its label back.
    page.click(buttons()[0]);
    EXPECT_EQ(buttons()[0].text(), "Copied \u2713");
    EXPECT_EQ(closed, 0);
}

TEST(ConnectWindow, AFailedOpenShowsItsTextUntilOneSucceeds) {
    kit_record();
    test_support::FakePrograms fakes;
    test_support::TempFolder home;
    test_support::ScopedEnv home_env("HOME", home.path.string());
    test_support::ScopedEnv opener("ORVANDEL_OPENER", "opener");
    const fs::path log = fakes.folder / "args";
    fakes.add_recorder("opener", log);
    // A value inherited from the machine could move the config folder away from the temporary
    // HOME.
    test_support::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    // A plain file where the .config folder belongs makes creating .config/Claude fail with "Not a
    // directory".
    test_support::write_text(home / ".config", "in the way");
    int closed = 0;
    Page page(window(&closed));
    auto hints = [&] { return page.all(".kit-connect-step")[0].all("p.kit-connect-hint"); };
    ASSERT_EQ(hints().size(), 2u);
    // The open button shares its class with the copy buttons; the hint paragraph in the selector
    // tells it apart.
    page.click("p.kit-connect-hint button.kit-connect-copy");
    ASSERT_EQ(hints().size(), 3u);
    EXPECT_EQ(hints()[2].text(),
              "Couldn't make " + (home / ".config/Claude").string() + ": Not a directory");
    fs::remove(home / ".config");
    // With the obstacle gone the same button succeeds: the error hint goes, three hints become
    // two, and the config file is created.
    page.click("p.kit-connect-hint button.kit-connect-copy");
    EXPECT_EQ(hints().size(), 2u);
    EXPECT_TRUE(fs::exists(home / ".config/Claude/claude_desktop_config.json"));
    // The opener's log may appear only after the click has returned, so the test waits for it.
    EXPECT_TRUE(test_support::eventually([&] { return fs::exists(log); }));
    EXPECT_EQ(closed, 0);
}

// The panel and what it holds are listed with 0 closes, since a click there must not count as one
// on the backdrop.
TEST(ConnectWindow, ClosesOnTheBackdropTheCrossAndEscapeOnly) {
    kit_record();
    struct Case {
        const char* target;
        int closes;
    } cases[] = {
        {".kit-connect-backdrop", 1}, {"button.kit-connect-close", 1}, {".kit-connect-window", 0},
        {".kit-connect-snippet pre", 0}, {".kit-connect-head h2", 0}, {".kit-connect-note code", 0},
        {"label.check", 0},
    };
    for (const auto& c : cases) {
        int closed = 0;
        Page page(window(&closed));
        page.click(c.target);
        EXPECT_EQ(closed, c.closes) << c.target;
    }
    int closed = 0;
    Page page(window(&closed));
    auto escape = page.script("_kitEscape");
    ASSERT_TRUE(escape);
    // Escape reaches the window as a message from its page script, so the test sends that message
    // under the script's id.
    page.send(escape->id, "true");
    EXPECT_EQ(closed, 1);
}

TEST(ConnectWindow, CopyScriptHoldsAnyTextAsAJsonLiteral) {
    // The quotes, the newline and the backslash each need an escape inside a string literal, which
    // the JSON dump supplies.
    const std::string text = "a \"b\"\n</script><b>x</b>\\";
    const std::string script = connect::copy_script(text);
    EXPECT_NE(script.find("const text = " + nlohmann::json(text).dump() + ";"), std::string::npos);
}
