/*
 * Drives the export dialog on a ui::Page with typed text, key presses and clicks, and checks which
 * names it confirms, when it warns of a taken name and how it is left. Each test works in a
 * temporary folder that holds the take, so the place beside the take is real and starts with
 * nothing else in it. The dialog's callbacks write into a Seen on the test's stack, and Host
 * records the keys that get out of the dialog. Entries that should count as taken are made before
 * the page is built.
 */
#include <gtest/gtest.h>

#include "app/editor/exporting/export_dialog.h"
#include "base/testing/temp_folder.h"
#include "ui/page.h"

using namespace quillora::editor::exporting;
using quillora_export::Format;
using test_support::TempFolder;
namespace fs = std::filesystem;

namespace {

// The callbacks keep a reference to this, so a Seen is declared before the Page that uses it and
// outlives it.
struct Seen {
    int closed = 0;
    std::vector<std::string> confirmed;
    std::vector<std::string> outer_keys;  // keys that reached the screen around the dialog
};

// Seen is held by pointer, so two equal props share the same Seen; what it has recorded plays no
// part in the comparison.
struct HostProps {
    ExportDialogProps dialog;
    Seen* seen;
    bool operator==(const HostProps&) const = default;
};

// The dialog inside a screen that has key shortcuts of its own, as the editor has.
ui::Node Host(const HostProps& props) {
    // The listener sits on the dialog's parent, so it hears a key only when the event bubbles out
    // of the dialog.
    return ui::div(ui::cls("screen"), ui::on_keydown([seen = props.seen](ui::Event& e) { seen->outer_keys.push_back(e.key); }),
                   ui::component(ExportDialog, props.dialog));
}

// A take folder "Take" inside a folder of its own, where the videos go.
struct Beside {
    // Has to stay above take, whose initializer reads it.
    TempFolder folder;
    fs::path take = folder / "Take";
    Beside() { fs::create_directories(take); }
};

// The callbacks only record. Host goes on drawing the dialog after a close or a confirm, so a test
// can still look at it then.
ui::Node dialog(Beside& b, Seen& seen, std::string proposed, Format format = Format::Mp4) {
    return ui::component(Host, {.dialog = {.take = b.take,
                                           .proposed = std::move(proposed),
                                           .format = format,
                                           .on_close = [&seen] { ++seen.closed; },
                                           .on_confirm = [&seen](std::string name) { seen.confirmed.push_back(name); }},
                                .seen = &seen});
}

// Slashes and colons become dashes, outer spaces and trailing dots go, and a typed ".mp4" is
// dropped because the span beside the input already shows it. When nothing is left of the name,
// there is nothing to confirm.
TEST(ExportDialog, ConfirmsTheCleanedNameAndOpensWithTheInputFocused) {
    struct Case {
        const char* typed;
        const char* confirmed;  // none: Export is disabled and Enter does nothing
    } cases[] = {
        {"a/b:c", "a-b-c"},
        {"clip.mp4", "clip"},
        {"  Demo final.  ", "Demo final"},
        {"   ", nullptr},
        {"...", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Beside b;
        Seen seen;
        ui::Page page(dialog(b, seen, "Proposed"));
        EXPECT_EQ(page.find(".export-name input").value(), "Proposed");
        EXPECT_TRUE(page.focused().attr("type") == "text");
        EXPECT_EQ(page.find(".export-name input").attr("spellcheck"), "false");
        page.input(".export-name input", c.typed);
        EXPECT_EQ(page.text(".export-name span"), ".mp4");
        EXPECT_EQ(page.text("p.hint"), "Saved next to the take's folder.");
        // The button and Enter are checked apart, since a disabled button doesn't by itself stop a
        // key press in the input.
        EXPECT_EQ(page.find("button.primary").disabled(), c.confirmed == nullptr);
        page.press(".export-name input", "Enter");
        if (c.confirmed) {
            EXPECT_EQ(seen.confirmed, std::vector<std::string>{c.confirmed});
        } else {
            EXPECT_TRUE(seen.confirmed.empty());
            EXPECT_TRUE(page.exists(".modal"));
        }
        // Confirming isn't closing: only on_confirm is called, and taking the dialog away is left
        // to its owner.
        EXPECT_EQ(seen.closed, 0);
    }
}

// Taken means that an entry exists under the exact name with the format's extension. A folder
// counts, and a link counts only while its target exists. The letter case row needs a file system
// that tells "demo.mp4" from "Demo.mp4".
TEST(ExportDialog, TakenOnlyByAnEntryOfTheWholeFileName) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& beside)> make;
        Format format;
        bool taken;
    } cases[] = {
        {"a video", [](const fs::path& d) { test_support::write_text(d / "Demo.mp4", "v"); }, Format::Mp4, true},
        {"a folder so named", [](const fs::path& d) { fs::create_directory(d / "Demo.mp4"); }, Format::Mp4, true},
        {"a link to a video",
         [](const fs::path& d) {
             // The target has another name, so only the link itself can make Demo.mp4 taken.
             test_support::write_text(d / "other.mp4", "v");
             fs::create_symlink(d / "other.mp4", d / "Demo.mp4");
         },
         Format::Mp4, true},
        {"a link to nothing", [](const fs::path& d) { fs::create_symlink(d / "gone.mp4", d / "Demo.mp4"); }, Format::Mp4,
         false},
        {"the GIF of that name", [](const fs::path& d) { test_support::write_text(d / "Demo.gif", "v"); }, Format::Mp4,
         false},
        {"the MP4, for a GIF", [](const fs::path& d) { test_support::write_text(d / "Demo.mp4", "v"); }, Format::Gif,
         false},
        {"another letter case", [](const fs::path& d) { test_support::write_text(d / "demo.mp4", "v"); }, Format::Mp4,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Beside b;
        Seen seen;
        // Made before the page, because the text is read from the first drawing with no typing in
        // between.
        c.make(b.folder.path);
        ui::Page page(dialog(b, seen, "Demo", c.format));
        if (c.taken)
            EXPECT_EQ(page.text("p.error"), "A video with this name is already there. Export asks before replacing it.");
        else
            EXPECT_EQ(page.text("p.hint"), "Saved next to the take's folder.");
        // The warning follows the typing.
        page.input(".export-name input", "Demo2");
        // Demo2 is free in each case, so a warning that was shown has to go.
        EXPECT_FALSE(page.exists("p.error"));
    }
}

// The proposed "Demo.mp4" is cleaned to "Demo", looked up on disk as "Demo.mp4" and confirmed as
// "Demo". The first Enter only leads to the replace step; it takes a second one to confirm.
TEST(ExportDialog, ATakenNameAsksBeforeReplacingAndConfirmsOnce) {
    Beside b;
    Seen seen;
    test_support::write_text(b.folder / "Demo.mp4", "earlier");
    ui::Page page(dialog(b, seen, "Demo.mp4"));
    page.press(".export-name input", "Enter");
    EXPECT_TRUE(seen.confirmed.empty());
    ASSERT_EQ(page.text(".modal h2"), "Replace the existing video?");
    EXPECT_EQ(page.text(".delete-name"), "Demo.mp4");
    // The Enter below names no element, so it relies on the modal holding the focus.
    EXPECT_TRUE(page.focused().has_class("modal"));
    EXPECT_TRUE(page.exists("button.danger"));
    page.press("Enter");
    // Comparing the whole list also catches a name confirmed twice.
    EXPECT_EQ(seen.confirmed, std::vector<std::string>{"Demo"});

    // Replace by the button, after Export by the button.
    Seen again;
    // Demo.mp4 is still on disk, as confirming only recorded the name, so the new dialog meets the
    // same taken name.
    ui::Page second(dialog(b, again, "Demo"));
    second.click("button.primary");
    second.click("button.danger");
    EXPECT_EQ(again.confirmed, std::vector<std::string>{"Demo"});
}

// Escape goes back one step at a time. The typed name differs from the proposed one, so finding
// "Demo" in the input again shows that the text was kept and not proposed anew.
TEST(ExportDialog, EscapeReturnsFromTheReplaceStepWithTheTextThenCloses) {
    Beside b;
    Seen seen;
    test_support::write_text(b.folder / "Demo.mp4", "earlier");
    ui::Page page(dialog(b, seen, "Proposed"));
    page.input(".export-name input", "Demo");
    page.press(".export-name input", "Enter");
    ASSERT_TRUE(page.exists(".delete-name"));
    page.press("Escape");
    ASSERT_TRUE(page.exists(".export-name input"));
    EXPECT_EQ(page.find(".export-name input").value(), "Demo");
    EXPECT_TRUE(page.focused().attr("type") == "text");
    EXPECT_EQ(seen.closed, 0);
    page.press("Escape");
    EXPECT_EQ(seen.closed, 1);
    EXPECT_TRUE(seen.confirmed.empty());
    // Neither Escape may get out, or a shortcut of the surrounding screen would run as well.
    EXPECT_TRUE(seen.outer_keys.empty());
}

TEST(ExportDialog, ClicksInsideCloseNothingAndTheWaysBack) {
    Beside b;
    Seen seen;
    test_support::write_text(b.folder / "Demo.mp4", "earlier");
    ui::Page page(dialog(b, seen, "Demo"));
    // A click on the backdrop closes the dialog, so clicks on its content must not pass for one.
    page.click(".modal-body");
    page.click(".modal h2");
    page.click(".export-name input");
    EXPECT_EQ(seen.closed, 0);

    // Each way out of the replace step leads back to the name step, never out of the dialog.
    for (const char* back : {".modal-backdrop", ".modal-close", "Rename Esc"}) {
        SCOPED_TRACE(back);
        page.click("button.primary");
        ASSERT_TRUE(page.exists(".delete-name"));
        page.click(".delete-name");
        ASSERT_TRUE(page.exists(".delete-name"));
        // Entries that begin with a dot are selectors; the others are button labels, which include
        // the key shown after the word.
        if (*back == '.') page.click(back);
        else page.click(page.find_text(".modal-actions button", back));
        EXPECT_TRUE(page.exists(".export-name"));
    }
    EXPECT_EQ(seen.closed, 0);

    for (const char* close : {".modal-backdrop", ".modal-close", "Cancel Esc"}) {
        SCOPED_TRACE(close);
        // A new count and a new page for each way out, as the dialog stays drawn after on_close
        // and would add to the same count.
        Seen other;
        ui::Page fresh(dialog(b, other, "Demo"));
        if (*close == '.') fresh.click(close);
        else fresh.click(fresh.find_text(".modal-actions button", close));
        EXPECT_EQ(other.closed, 1);
    }
    EXPECT_TRUE(seen.confirmed.empty());
}

// Keys are pressed in the input, on a button and, in the replace step, with no element named,
// since each of these places could let them through.
TEST(ExportDialog, NoKeyReachesTheScreenAround) {
    Beside b;
    Seen seen;
    test_support::write_text(b.folder / "Demo.mp4", "earlier");
    ui::Page page(dialog(b, seen, "Demo"));
    for (const char* k : {"a", " ", "z", "ArrowLeft", "Delete"}) page.press(".export-name input", k);
    page.press(page.find_text(".modal-actions button", "Cancel Esc"), "s");
    page.press(".export-name input", "Enter");
    ASSERT_TRUE(page.exists(".delete-name"));
    for (const char* k : {" ", "z", "m"}) page.press(k);
    EXPECT_TRUE(seen.outer_keys.empty());
    // Space in the replace step must not count as agreeing to replace.
    EXPECT_TRUE(seen.confirmed.empty());
}

}  // namespace
