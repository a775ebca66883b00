// The assistant dialog on an in-memory page: hidden until opened, the application's texts, the
// recording checkbox saved at once (and put back when the file can't be written), and closing.
#include "app/mcp/dialog/dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/shell/settings.h"
#include "base/testing/temp_folder.h"
#include "desktop_kit/foundation/app.h"
#include "desktop_kit/mcp/mcp_connect.h"
#include "ui/page.h"
#include "ui/ui.h"

namespace fs = std::filesystem;
using namespace quillora;
using mcp::dialog::McpOpen;
using test_support::ScopedEnv;
using test_support::TempFolder;

namespace {

// Initialises the kit's application record once per process: the lambda runs only when the static
// is first reached, so later fixtures in the same run reuse the record.
void app_record() {
    static bool set = [] {
        desktop_kit::app::init({"quillora", "Quillora", "0.1.64", "quillora",
                                [](desktop_kit::http::Request) -> std::optional<desktop_kit::http::Response> {
                                    return std::nullopt;
                                }});
        return true;
    }();
    (void)set;
}

// The dialog as the root view places it: `McpOpen` and the settings signal from context.
struct Dialog {
    TempFolder dir;
    // Declared after `dir` because its initializer uses that path, and members are initialised in
    // declaration order. It is in place before the constructor body loads the settings.
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    ui::Signal<bool> open;
    ui::Signal<settings::Settings> settings;
    std::unique_ptr<ui::Page> page;

    Dialog() {
        app_record();
        // Loaded before the page is built, so the first render sees these settings. With no file
        // in the new folder they are the defaults.
        settings.set(settings::Settings::load());
        // Shares the fixture's own signals through context, so a test can change them from outside
        // and also see what the dialog wrote to them.
        page = std::make_unique<ui::Page>(
            ui::provide(McpOpen{open}, ui::provide(settings, ui::component(mcp::dialog::McpDialog))));
    }
    // Opens the dialog as the header's button would, through the shared signal, then settles the
    // page so that the queries that follow see the new render.
    void show() {
        open.set(true);
        page->settle();
    }
    fs::path file() const { return dir / "config" / "Tarnwick" / "settings.json"; }
};

// The child combinators tie the checkbox to a label directly in the dialog's body, so one nested
// deeper wouldn't match.
const char* const box = ".kit-connect-body > label.check > input[type=checkbox]";

}  // namespace

TEST(McpDialog, NothingUntilOpened) {
    Dialog d;
    EXPECT_FALSE(d.page->exists(".kit-connect-backdrop"));
    // A closed dialog leaves no stylesheet behind either, not just no window.
    EXPECT_EQ(d.page->count("style"), 0u);
    d.show();
    EXPECT_TRUE(d.page->exists(".kit-connect-window"));
}

TEST(McpDialog, ShowsTheApplicationsTextsAndTheRecordingLine) {
    Dialog d;
    d.show();
    auto& page = *d.page;
    EXPECT_EQ(page.text(".kit-connect-head h2"), "Use Quillora from Claude or Codex");
    EXPECT_EQ(page.find(".kit-connect-body > p").text(),
              "Ask Claude to polish your takes: add or tighten zooms, cut the pauses, trim the start and end, change "
              "the background or the frame's shape, and export an MP4 or a GIF. An open take shows its changes within "
              "a couple of seconds, and Ctrl+Z takes them back.");
    // Counting from zero, this is the fourth step, the one with the example requests.
    EXPECT_EQ(page.all(".kit-connect-step")[3].find("p").text(),
              "Ask: \u201cCut the pauses in my last take, make it 16:9 and export a GIF.\u201d With recording on: "
              "\u201cRecord a 30-second demo of the export dialog in the browser and make it a GIF.\u201d");
    EXPECT_EQ(page.text(".kit-connect-body > label.check"), "Let Claude or Codex record the screen");
    // Nothing was saved in this folder, so the tick shows that recording is allowed by default.
    EXPECT_TRUE(page.find(box).checked());
    // The recording hint comes first only while no save error is shown; an error takes index 0 and
    // moves it to 1.
    auto hint = page.all(".kit-connect-body > p.kit-connect-hint")[0];
    EXPECT_EQ(hint.text(),
              "So it can make a whole demo by itself: start recording, use the app, stop and polish. The tray icon "
              "counts down first, shows who is recording, and Stop Recording there stops it at any time. A recording "
              "started this way stops by itself after 10 minutes unless asked for longer.");
    // No note of our own: the closing paragraph starts with the browser sentence.
    EXPECT_EQ(page.text(".kit-connect-note").rfind("Claude in the browser (", 0), 0u);
}

TEST(McpDialog, UntickingSavesAtOnceAndShowsSoWhenOpenedAgain) {
    Dialog d;
    d.show();
    d.page->check(box, false);
    // The change is checked in three places: the shared signal, the text on disk, and a fresh load
    // that doesn't depend on the signal.
    EXPECT_FALSE(d.settings.peek().allow_mcp_recording);
    EXPECT_NE(test_support::read_text(d.file()).find("\"allow_mcp_recording\": false"), std::string::npos)
        << test_support::read_text(d.file());
    EXPECT_FALSE(settings::Settings::load().allow_mcp_recording);

    d.page->click("button.kit-connect-close");
    EXPECT_FALSE(d.open.peek());
    EXPECT_FALSE(d.page->exists(".kit-connect-window"));
    // Reopening must show the box from the saved setting, not from the default, which would be
    // ticked.
    d.show();
    EXPECT_FALSE(d.page->find(box).checked());

    d.page->check(box, true);
    EXPECT_TRUE(settings::Settings::load().allow_mcp_recording);
}

TEST(McpDialog, AFailedSaveShowsWhyAndPutsTheBoxBack) {
    Dialog d;
    // A folder where the file goes fails the write even for root.
    fs::create_directories(d.file());
    d.show();
    d.page->check(box, false);
    // The signal must keep the old value when the write fails, otherwise the running application
    // and the disk would disagree.
    EXPECT_TRUE(d.settings.peek().allow_mcp_recording);
    EXPECT_TRUE(d.page->find(box).checked());
    // Under the checkbox, above its hint.
    auto hints = d.page->all(".kit-connect-body > p.kit-connect-hint");
    // The error adds one to the hints in the body. The count is asserted, not expected, because
    // the lines below index into the list.
    ASSERT_EQ(hints.size(), 3u);
    auto error = hints[0];
    EXPECT_TRUE(error.has_class("error"));
    EXPECT_EQ(hints[1].text().rfind("So it can make", 0), 0u);
    // `rfind` with position 0 can match only at the start, so this is a prefix test. The size
    // check after it makes sure that a reason follows the prefix, whatever the system's wording.
    EXPECT_EQ(error.text().rfind("Couldn't save this setting: ", 0), 0u) << error.text();
    EXPECT_GT(error.text().size(), std::string("Couldn't save this setting: ").size());
    // The failed save must not have replaced or deleted what stood at the path.
    EXPECT_TRUE(fs::is_directory(d.file()));

    // Once the file can be written the change holds and the error goes.
    fs::remove(d.file());
    // The box went back to ticked, so unticking it again is a real change and triggers a second
    // save.
    d.page->check(box, false);
    EXPECT_FALSE(d.page->exists("p.kit-connect-hint.error"));
    EXPECT_FALSE(settings::Settings::load().allow_mcp_recording);
}

TEST(McpDialog, TheCrossTheBackdropAndEscapeClose) {
    // Each target gets its own dialog, since the click under test closes it. The click on the
    // label first shows that clicks inside the window don't count as clicks on the backdrop around
    // it.
    for (const char* target : {"button.kit-connect-close", ".kit-connect-backdrop"}) {
        Dialog d;
        d.show();
        d.page->click(".kit-connect-body > label.check");  // inside: stays
        EXPECT_TRUE(d.open.peek());
        d.page->click(target);
        EXPECT_FALSE(d.open.peek()) << target;
        EXPECT_FALSE(d.page->exists(".kit-connect-backdrop")) << target;
    }
    Dialog d;
    d.show();
    // Escape reaches the dialog through a page script. The test looks the script up by name and
    // sends the message itself, as no real key press exists here.
    auto escape = d.page->script("_kitEscape");
    ASSERT_TRUE(escape);
    d.page->send(escape->id, "true");
    EXPECT_FALSE(d.open.peek());
    // A save error belongs to one opening.
    fs::create_directories(d.file());
    // The folder stays in the way until the end, so the error can only disappear because the
    // dialog was closed and opened again.
    d.show();
    d.page->check(box, false);
    ASSERT_TRUE(d.page->exists("p.kit-connect-hint.error"));
    d.page->click("button.kit-connect-close");
    d.show();
    EXPECT_FALSE(d.page->exists("p.kit-connect-hint.error"));
}

// The executable's path comes from the system: a copy of this program under a folder whose name
// holds markup and a quotation mark shows that name as text.
TEST(McpDialog, ExecutablePathShowsLiterally) {
    // The test runs in two roles. The variable is set only for the copied program, which checks
    // its own dialog and returns; without it, the parent part below makes the copy and starts it.
    if (const char* child = std::getenv("MCP_DIALOG_CHILD")) {
        Dialog d;
        d.show();
        EXPECT_EQ(d.page->text(".kit-connect-note code"), std::string(child) + " mcp");
        // If the folder's name were parsed as markup, its `<b>` would become an element in the
        // window.
        EXPECT_EQ(d.page->count(".kit-connect-window b"), 0u);
        EXPECT_EQ(d.page->all(".kit-connect-snippet pre")[1].text(),
                  "claude mcp add quillora --scope user -- \"" + std::string(child) + "\" mcp");
        return;
    }
    TempFolder dir;
    const fs::path folder = dir / "<b>bold</b> \"quoted\"";
    fs::create_directories(folder);
    const fs::path copy = folder / "quillora";
    // On Linux this link leads to the running executable, so the copy is this same test program
    // under the awkward path.
    fs::copy_file("/proc/self/exe", copy);
    fs::permissions(copy, fs::perms::owner_exec, fs::perm_options::add);
    // Single quotes stop the shell from interpreting the angle brackets, spaces and double quotes
    // in the path. The filter limits the child to this one test, so its exit status is the result
    // of the checks above.
    const std::string command = "MCP_DIALOG_CHILD='" + copy.string() + "' '" + copy.string() +
                                "' --gtest_filter=McpDialog.ExecutablePathShowsLiterally > '" +
                                (dir / "out").string() + "' 2>&1";
    // Zero means that the child's expectations held. Its output went to a file, which is printed
    // here on failure.
    EXPECT_EQ(std::system(command.c_str()), 0) << test_support::read_text(dir / "out");
}
