// The delete dialog on its own (texts, keys, clicks, focus) and the root view's confirmation:
// the whole folder in the Trash of the test's XDG_DATA_HOME, the list and selection after it,
// and a failed move that changes nothing but the notice; and the open editor left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>

#include "app/window/tests/root_page.h"
#include "app/window/views/delete_dialog.h"
#include "base/files.h"

namespace fs = std::filesystem;
using namespace quillora;
using namespace window_tests;

namespace {

// The dialog without the root view: its callbacks only count and collect, so it stays on the page
// after it has answered and a test can go on pressing keys. The callbacks hold this object's
// address, so it must not be moved. The page is declared last and is therefore destroyed before
// the counters it writes to.
struct Dialog {
    int closed = 0;
    std::vector<fs::path> confirmed;
    int outside_keys = 0;
    std::unique_ptr<ui::Page> page;

    explicit Dialog(fs::path path) {
        auto dialog = ui::component(
            views::DeleteDialog,
            views::DeleteDialogProps{path, ui::Callback<void()>([this] { ++closed; }),
                                     ui::Callback<void(fs::path)>([this](fs::path p) { confirmed.push_back(p); })});
        // The outer div hears whatever key press bubbles out of the dialog, as a listener of the
        // page behind it would.
        page = std::make_unique<ui::Page>(
            ui::div(ui::cls("page"), ui::on_keydown([this] { ++outside_keys; }), dialog));
    }
    ui::Page* operator->() { return page.get(); }
};

class DeleteDialogTest : public testing::Test {
protected:
    void SetUp() override { reset(); }
};

}  // namespace

TEST_F(DeleteDialogTest, TextsFollowTheTakeAndItsExports) {
    fs::path take = make_take("Take");
    {
        Dialog d(take);
        EXPECT_EQ(d->text(".modal-head h2"), "Move to the Trash?");
        EXPECT_EQ(d->find(".modal-head button.modal-close").attr("title"), "Close");
        EXPECT_EQ(d->text(".modal-body p.delete-name"), "Take");
        EXPECT_EQ(d->text(".modal-body p.hint"),
                  "The recording and its edits go to the system Trash, so you can still restore them from there.");
        auto actions = d->all(".modal-actions button");
        ASSERT_EQ(actions.size(), 2u);
        // The button's text runs straight into its key hint, "Cancel" and "Esc", with no space
        // between.
        EXPECT_EQ(actions[0].text(), "CancelEsc");
        EXPECT_EQ(actions[0].find("kbd").text(), "Esc");
        EXPECT_EQ(actions[1].text(), "Move to TrashEnter");
        EXPECT_TRUE(actions[1].has_class("danger"));
        EXPECT_EQ(d->find(".modal").attr("tabindex"), "0");
        // The box itself takes the focus on opening, so Enter and Escape work without a click
        // first; the tabindex is what lets a div be focused.
        EXPECT_TRUE(d->focused().has_class("modal"));
    }
    // An export lies beside the take and is named after it, "Take" and then " 1080p.mp4". The
    // dialog built next finds it and adds the sentence about exported videos.
    std::ofstream(environment().library / "Take 1080p.mp4") << "video";
    Dialog d(take);
    EXPECT_EQ(d->text(".modal-body p.hint"),
              "The recording and its edits go to the system Trash, so you can still restore them from there. The "
              "videos you exported are not touched.");

    // A file name on Linux is just bytes and needn't be UTF-8. The lone 0xFF is shown as the
    // replacement character instead of reaching the page as broken text. The folder is never made:
    // the path alone is enough for the name.
    Dialog odd(environment().library / std::string("Take \xFF one"));
    EXPECT_EQ(odd->text(".delete-name"), "Take \uFFFD one");
}

TEST_F(DeleteDialogTest, KeysAndClicks) {
    // No folder is made here, because the dialog only hands the path back and moves nothing
    // itself.
    fs::path take = environment().library / "Take";
    {
        Dialog d(take);
        // A key without a meaning here neither closes nor confirms, and it too must not reach the
        // page outside.
        d->press("a");
        d->press("Escape");
        EXPECT_EQ(d.closed, 1);
        EXPECT_EQ(d.outside_keys, 0) << "key presses stay inside the dialog";
        d->press("Enter");
        EXPECT_EQ(d.confirmed, std::vector<fs::path>{take});
        // A held key repeats: that answers nothing.
        d->hold(".modal", "Enter");
        d->hold(".modal", "Escape");
        EXPECT_EQ(d.confirmed.size(), 1u);
        EXPECT_EQ(d.closed, 1);
        EXPECT_EQ(d.outside_keys, 0);
    }
    // The counts expected after one click on a new dialog. A click in the body bubbles up through
    // the box but must not count as one on the backdrop, while a click on the key hint must reach
    // the button around it.
    struct Case {
        const char* target;
        int closed;
        size_t confirmed;
    } cases[] = {
        {".modal-backdrop", 1, 0},
        {".modal-body", 0, 0},
        {".modal-body .delete-name", 0, 0},
        {".modal-close", 1, 0},
        {".modal-actions kbd", 1, 0},  // "Esc" inside "Cancel"
        {".modal-actions button.danger", 0, 1},
    };
    for (const auto& c : cases) {
        Dialog d(take);
        d->click(c.target);
        EXPECT_EQ(d.closed, c.closed) << c.target;
        EXPECT_EQ(d.confirmed.size(), c.confirmed) << c.target;
    }
}

// The list shows the newest take first, so with three takes index 1 is the middle one. Takes are
// then deleted in turn until none is left: one that isn't selected, the selected one, and the
// last.
TEST_F(DeleteDialogTest, ConfirmedTakeGoesWholeToTheTrash) {
    fs::path oldest = make_take("2026-01-01 09.00.00");
    fs::path middle = make_take("2026-02-01 09.00.00");
    fs::path newest = make_take("2026-03-01 09.00.00");
    // The length is given because the text begins with a zero byte, which would otherwise end it
    // at once: 2 bytes, the 11 of "movie bytes" and a final one make 14. Reading it back shows
    // that the content came through the move unchanged.
    std::ofstream(middle / "screen.mov", std::ios::binary) << std::string("\0\x01movie bytes\xFF", 14);
    std::ofstream(middle / "notes.txt") << "kept with the take";
    // It shares the take's name but lies outside its folder, so it must still be in the library
    // afterwards.
    fs::path exported = environment().library / "2026-02-01 09.00.00 1080p.mp4";
    std::ofstream(exported) << "the export";
    RootPage w;
    ASSERT_EQ(w.state->selected.peek(), newest);

    // Another take: the selection stays.
    w->click(w->all(".takes > li")[1].find("button.item-trash"));
    ASSERT_TRUE(w->exists(".modal"));
    w->press("Enter");
    EXPECT_FALSE(w->exists(".modal"));
    EXPECT_FALSE(fs::exists(middle));
    EXPECT_EQ(w.state->selected.peek(), newest);
    EXPECT_EQ(w->count(".takes > li"), 2u);
    EXPECT_FALSE(w->exists("nav.sidebar p.error")) << w->text("nav.sidebar");

    fs::path trash = environment().data / "Trash";
    // The Trash keeps the item itself under "files" and, under "info", a .trashinfo file of the
    // same name that records where it came from. A file manager needs that record to restore the
    // take.
    fs::path in_trash = trash / "files" / "2026-02-01 09.00.00";
    ASSERT_TRUE(fs::is_directory(in_trash));
    EXPECT_EQ(*base::files::read(in_trash / "screen.mov"), std::string("\0\x01movie bytes\xFF", 14));
    EXPECT_EQ(*base::files::read(in_trash / "notes.txt"), "kept with the take");
    EXPECT_TRUE(fs::exists(in_trash / "project.json"));
    auto info = base::files::read(trash / "info" / "2026-02-01 09.00.00.trashinfo");
    ASSERT_TRUE(info);
    EXPECT_NE(info->find("[Trash Info]"), std::string::npos);
    EXPECT_NE(info->find("Path="), std::string::npos);
    EXPECT_EQ(*base::files::read(exported), "the export");

    // The selected take: the newest left is selected.
    w->click(w->find(".takes > li.on button.item-trash"));
    w->click(".modal-actions button.danger");
    // With the middle take already gone, the oldest is the only one left and so also the newest.
    EXPECT_EQ(w.state->selected.peek(), oldest);
    EXPECT_TRUE(w->all(".takes > li")[0].has_class("on"));

    // The last: nothing selected, and the library reads empty.
    w->click(".takes > li button.item-trash");
    w->press("Enter");
    EXPECT_FALSE(w.state->selected.peek());
    EXPECT_EQ(w->text("nav.sidebar p.empty"), "No recordings yet.");
    EXPECT_EQ(w->text("main.main p.empty"), "Record something to start editing.");
}

TEST_F(DeleteDialogTest, FailedMoveOnlyTellsWhy) {
    fs::path older = make_take("2026-01-01 09.00.00");
    fs::path gone = make_take("2026-02-01 09.00.00");
    RootPage w;
    // Index 0 is the newest take, "gone", which is also the selected one.
    w->click(w->all(".takes > li")[0].find("button.item-trash"));
    fs::remove_all(gone);  // removed meanwhile, by another program
    w->press("Enter");
    EXPECT_FALSE(w->exists(".modal"));
    auto notice = w.state->notice.peek();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->starts_with("Could not move the take to the Trash: ")) << *notice;
    // Longer than the fixed words alone, so a reason does follow them.
    EXPECT_GT(notice->size(), std::string("Could not move the take to the Trash: ").size());
    EXPECT_EQ(w->text("nav.sidebar p.error"), *notice);
    // A failed move leaves the state alone: the vanished take is still selected and both rows
    // remain, since the list isn't read again.
    EXPECT_EQ(w.state->selected.peek(), gone);
    EXPECT_EQ(w->count(".takes > li"), 2u);
    EXPECT_TRUE(fs::exists(older));
}

// The take can become busy while the dialog is already open, so what counts is its state when
// Enter confirms, not when the dialog opened.
TEST_F(DeleteDialogTest, TakeBeingRecordedOrCompactedStays) {
    fs::path take = make_take("2026-01-01 09.00.00");
    RootPage w;
    w->click(".takes > li button.item-trash");
    // The dialog was open when a recording into the folder began.
    w.state->recording_dir.set(take);
    w.state->status.set(views::status::Starting{});
    // Lets the page take in the new state before the key is pressed.
    w->settle();
    w->press("Enter");
    EXPECT_TRUE(fs::exists(take / "screen.mov"));
    EXPECT_EQ(w.state->notice.peek(), "Could not move the take to the Trash: it is being recorded.");

    // Or when its compaction began.
    w.state->status.set(views::status::Idle{});
    w->settle();
    w->click(".takes > li button.item-trash");
    w.state->compacting.set({take});
    w->settle();
    w->press("Enter");
    EXPECT_TRUE(fs::exists(take / "screen.mov"));
    EXPECT_EQ(w.state->notice.peek(), "Could not move the take to the Trash: its recording is being compacted.");
    EXPECT_EQ(w->count(".takes > li"), 1u);
}

// The dialog opens over the open editor and leaves it as it was: the same page nodes (so the
// playhead, the panels' scroll and the focus stay), the selection and the undo history.
TEST_F(DeleteDialogTest, OpeningAndClosingLeavesTheEditorAsItWas) {
    make_take("2026-01-01 09.00.00");
    RootPage w;
    w->click(w->find_text(".transport button", "+ Zoom"));  // an undo step, and the zoom selected
    ASSERT_TRUE(w->exists(".inspector .zoom-panel")) << w->html(".inspector");
    // A node keeps its id as long as it lives and a rebuilt one gets another, so equal ids mean
    // the very same nodes.
    const auto main = w->find("main.main").id, video = w->find("#tw-video").id, panel = w->find(".inspector").id;
    // Each closer looks its element up when called, since the dialog's nodes exist only while it
    // is open.
    const std::pair<const char*, std::function<void()>> closers[] = {
        {"Cancel", [&] { w->click(w->all(".modal-actions button")[0]); }},
        {"\u00D7", [&] { w->click(".modal-close"); }},
        {"backdrop", [&] { w->click(".modal-backdrop"); }},
        {"Escape", [&] { w->press("Escape"); }},
    };
    for (const auto& [name, close] : closers) {
        SCOPED_TRACE(name);
        w->click(".takes > li button.item-trash");
        ASSERT_TRUE(w->exists(".modal"));
        EXPECT_EQ(w->find("main.main").id, main);
        EXPECT_EQ(w->find("#tw-video").id, video);
        close();
        ASSERT_FALSE(w->exists(".modal"));
        EXPECT_EQ(w->find("main.main").id, main) << "the editor was built again";
        EXPECT_EQ(w->find("#tw-video").id, video);
        EXPECT_EQ(w->find(".inspector").id, panel);
        EXPECT_TRUE(w->exists(".inspector .zoom-panel")) << "the selection went";
    }
    // Four rounds of opening and closing have neither lost the zoom nor added another. A single
    // Undo then takes it away, so the dialog left no undo steps of its own on top of it.
    EXPECT_EQ(w->count(".timeline .lane.zooms > .zoom"), 1u) << w->html(".timeline");
    w->click(w->find_text(".transport button", "Undo"));
    EXPECT_EQ(w->count(".timeline .lane.zooms > .zoom"), 0u) << "the undo history went";
}
