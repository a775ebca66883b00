// The takes sidebar in the root view: the rows' texts, the width, the hint, the empty library,
// clicks on a row and its buttons, the import of an outside video, and names shown literally.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "app/shell/take_hold.h"
#include "app/window/tests/root_page.h"
#include "app/window/views/sidebar.h"
#include "base/process.h"
#include "core/project.h"
#include "capture/desktop.h"

namespace fs = std::filesystem;
using namespace quillora;
using namespace window_tests;

namespace {

class SidebarTest : public testing::Test {
protected:
    void SetUp() override { reset(); }
};

// What `du` says the folder holds on disk, in bytes.
uintmax_t du_bytes(const fs::path& folder) {
    base::process::Command du{{"du", "-s", "-B1", folder.string()}};
    auto counted = base::process::run(du);
    EXPECT_TRUE(counted && counted->ok()) << (counted ? counted->error : counted.error().text);
    return counted && counted->ok() ? std::stoull(counted->output) : 0;
}

std::string meta_of(ui::Page& page, const std::string& name) {
    for (auto row : page.all(".takes > li"))
        if (row.find(".name").text() == name) return row.find(".meta").text();
    return "(no row " + name + ")";
}

ui::PageElement row_of(ui::Page& page, const std::string& name) {
    for (auto row : page.all(".takes > li"))
        if (row.find(".name").text() == name) return row;
    ADD_FAILURE() << "no row " << name;
    return page.find(".takes > li");
}

void make_video(const fs::path& file, const std::string& size, double seconds) {
    base::process::Command c;
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
              "testsrc=size=" + size + ":rate=10", "-t", std::to_string(seconds), "-pix_fmt", "yuv420p", file.string()};
    auto r = base::process::run(c);
    ASSERT_TRUE(r && r->ok()) << (r ? r->error : r.error().text);
}

}  // namespace

TEST_F(SidebarTest, RowTexts) {
    // Written out, not sparse: the row shows what the take holds on disk.
    const auto real = [](const fs::path& dir, size_t bytes) {
        std::ofstream(dir / "screen.mov", std::ios::trunc) << std::string(bytes, 'v');
        return dir;
    };
    const fs::path a = real(make_take("a 2:05", 125.9), 48'500'000);
    const fs::path b = real(make_take("b below a megabyte", 59.99), 900'000);
    const fs::path c = real(make_take("c one megabyte", 3600), 1'000'000);
    fs::path broken = real(make_take("d unreadable", std::nullopt), 2'000'000);
    std::ofstream(broken / "project.json") << "{ not json";
    fs::path squeezed = make_take("e compacting", 10, 7'000'000);
    // Beside the recording, a song and what else the folder holds count.
    std::ofstream(c / "song.mp3") << std::string(3'300'000, 's');
    const auto held = [](const fs::path& dir) { return views::sidebar::size_text(du_bytes(dir)); };
    RootPage w;
    EXPECT_EQ(meta_of(*w, "a 2:05"), "2:05 \u00B7 1920\u00D71080 \u00B7 " + held(a) + "Files");
    EXPECT_EQ(held(a), "48.5 MB");
    EXPECT_EQ(meta_of(*w, "b below a megabyte"), "0:59 \u00B7 1920\u00D71080 \u00B7 " + held(b) + "Files");
    EXPECT_EQ(meta_of(*w, "c one megabyte"), "60:00 \u00B7 1920\u00D71080 \u00B7 " + held(c) + "Files");
    EXPECT_EQ(held(c), "4.3 MB");
    // Without its document a take shows its name, its size and its buttons.
    auto plain = row_of(*w, "d unreadable");
    EXPECT_EQ(plain.find(".meta").text(), held(broken) + "Files");
    EXPECT_TRUE(plain.find("button.item-trash"));

    {
        auto c = w.state->compacting.write();
        c->insert(squeezed);
    }
    w->settle();
    auto compacting = row_of(*w, "e compacting");
    EXPECT_EQ(compacting.find(".meta").text(), "0:10 \u00B7 1920\u00D71080 \u00B7 compacting\u2026Files");
    EXPECT_FALSE(compacting.find("button.item-trash"));
    EXPECT_TRUE(row_of(*w, "a 2:05").find("button.item-trash"));
}

// Millions of bytes to a tenth, rounded down, from 0.1 MB; below that thousands of bytes, so a
// short take never reads "0.0 MB", and a long one is shown to within a tenth of what it holds.
TEST(SidebarRow, SizesToATenthOrInKilobytes) {
    struct Case {
        uint64_t bytes;
        std::string text;
    } cases[] = {
        {0, "0 KB"},             {1, "< 1 KB"},             {999, "< 1 KB"},
        {82'000, "82 KB"},       {99'999, "99 KB"},         {100'000, "0.1 MB"},
        {999'999, "0.9 MB"},     {1'000'000, "1.0 MB"},
        {9'999'999, "9.9 MB"},   {10'000'000, "10.0 MB"},   {84'249'999, "84.2 MB"},
        {1'234'567'890, "1234.5 MB"},
    };
    for (const auto& c : cases) EXPECT_EQ(views::sidebar::size_text(c.bytes), c.text) << c.bytes;
}

// Durations that are no time span keep the row, without the time.
TEST(SidebarRow, DurationsWithoutATime) {
    struct Case {
        double duration;
        std::string meta;
    } cases[] = {
        {0, "0:00 \u00B7 640\u00D7480 \u00B7 3.9 MB"},
        {-1, "640\u00D7480 \u00B7 3.9 MB"},
        {std::numeric_limits<double>::quiet_NaN(), "640\u00D7480 \u00B7 3.9 MB"},
        {std::numeric_limits<double>::infinity(), "640\u00D7480 \u00B7 3.9 MB"},
        {1e20, "640\u00D7480 \u00B7 3.9 MB"},  // past an unsigned 64-bit count of seconds
        {1e18, "16666666666666666:40 \u00B7 640\u00D7480 \u00B7 3.9 MB"},
    };
    for (const auto& c : cases) {
        takes::Entry e;
        e.project = quillora_core::project::Project{};
        e.project->duration = c.duration;
        e.project->width = 640;
        e.project->height = 480;
        e.size = 3'999'999;
        EXPECT_EQ(views::sidebar::row_meta(e, false), c.meta) << c.duration;
    }
}

TEST_F(SidebarTest, WidthFromTheSettings) {
    struct Case {
        std::optional<double> stored;
        std::string style;
    } cases[] = {
        {std::nullopt, "width: 260px"},
        {150, "width: 200px"},
        {800, "width: 520px"},
        {300.5, "width: 300.5px"},
        {std::numeric_limits<double>::infinity(), "width: 260px"},
    };
    RootPage w;
    for (const auto& c : cases) {
        {
            auto s = w.state->settings.write();
            s->sidebar_width = c.stored;
        }
        w->settle();
        EXPECT_EQ(w->find("nav.sidebar").attr("style"), c.style);
    }
}

TEST_F(SidebarTest, HintNamesOnlyTheHotKeyAndTrayIconThatExist) {
    struct Case { bool refuse_hot_key, with_item; const char* hint; } cases[] = {
        {false, true, "Super+Shift+2 or Quillora's tray icon records from any app. Quillora's own windows show in "
                      "Screen and Area recordings."},
        {true, true, "Quillora's tray icon records from any app. Quillora's own windows show in Screen and Area recordings."},
        // No StatusNotifier host: no icon to point at.
        {false, false, "Super+Shift+2 records from any app. Quillora's own windows show in Screen and Area recordings."},
        {true, false, "Quillora's own windows show in Screen and Area recordings."},
    };
    for (auto c : cases) {
        RootPage page([&](FakeDesktop& d) {
            d.refuse_hot_key = c.refuse_hot_key;
            d.with_item = c.with_item;
        });
        EXPECT_EQ(page->text("nav.sidebar > p.hint"), c.hint);
    }
}

TEST_F(SidebarTest, OnWaylandTheHintSaysTheDesktopGivesNoHotKey) {
    quillora_capture::desktop::tell(quillora_capture::desktop::Kind::Wayland);
    for (bool with_item : {true, false}) {
        RootPage page([&](FakeDesktop& d) {
            d.refuse_hot_key = true;
            d.with_item = with_item;
        });
        const std::string hint = page->text("nav.sidebar > p.hint");
        EXPECT_TRUE(hint.starts_with("This desktop doesn't give applications a hot key.")) << hint;
        EXPECT_EQ(hint.find("Super+Shift+2"), std::string::npos);
        EXPECT_EQ(hint.find("tray icon") != std::string::npos, with_item) << hint;
    }
    quillora_capture::desktop::tell(quillora_capture::desktop::Kind::X11);
}

TEST_F(SidebarTest, EmptyLibraryAndTheHeader) {
    RootPage w;
    EXPECT_EQ(w->text("nav.sidebar p.empty"), "No recordings yet.");
    EXPECT_EQ(w->count(".takes > li"), 0u);
    EXPECT_TRUE(w->exists("nav.sidebar .record-settings .segmented"));
    EXPECT_EQ(w->text("nav.sidebar > header h2"), "Recordings");
    auto input = w->find("nav.sidebar > header label.button.link input[type=file]");
    ASSERT_TRUE(input);
    EXPECT_EQ(input.attr("accept"), "video/mp4,video/quicktime,.mp4,.mov,.m4v");
    EXPECT_TRUE(input.attr("hidden"));

    // The notice lines in order: the notice, the stop note, then the muted work note.
    w.state->notice.set("Recording failed: no screen.");
    w.state->stop_note.set("The recording reached its limit.");
    w.state->work_note.set("Compacting failed: no room.");
    w->settle();
    auto lines = w->all("nav.sidebar > p");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].text(), "Recording failed: no screen.");
    EXPECT_TRUE(lines[1].has_class("error"));
    EXPECT_EQ(lines[2].text(), "The recording reached its limit.");
    EXPECT_TRUE(lines[3].has_class("hint"));
    EXPECT_EQ(lines[4].text(), "No recordings yet.");

    // "‹" hides the sidebar and the rail brings it back.
    w->click("nav.sidebar button.panel-toggle");
    EXPECT_TRUE(w->find("nav.sidebar").attr("hidden"));
    w->click("nav.rail button.panel-toggle");
    EXPECT_FALSE(w->find("nav.sidebar").attr("hidden"));
}

TEST_F(SidebarTest, ClicksOnARowAndItsButtons) {
    fs::path older = make_take("2026-01-01 09.00.00");
    fs::path newer = make_take("2026-02-01 09.00.00");
    RootPage w;
    EXPECT_TRUE(row_of(*w, "2026-02-01 09.00.00").has_class("on"));
    EXPECT_FALSE(row_of(*w, "2026-01-01 09.00.00").has_class("on"));

    w->click(w->find_text(".kit-tabs button", "Library"));
    w->click(row_of(*w, "2026-01-01 09.00.00").find(".name"));
    EXPECT_EQ(w.state->selected.peek(), older);
    EXPECT_EQ(w->text(".kit-tabs .kit-on"), "Takes");
    EXPECT_TRUE(row_of(*w, "2026-01-01 09.00.00").has_class("on"));

    // The buttons of another row act without opening it.
    w->click(row_of(*w, "2026-02-01 09.00.00").find("button.link"));
    EXPECT_EQ(w.desktop.revealed, std::vector<fs::path>{newer / "screen.mov"});
    EXPECT_EQ(w.state->selected.peek(), older);
    EXPECT_FALSE(w->exists("nav.sidebar > p.error"));
    w->click(row_of(*w, "2026-02-01 09.00.00").find("button.item-trash"));
    EXPECT_EQ(w.state->selected.peek(), older);
    EXPECT_EQ(w->text(".modal .delete-name"), "2026-02-01 09.00.00");
}

// Where no file manager can show the recording, "Files" says so on the notice line.
TEST_F(SidebarTest, FilesSaysWhyNothingShows) {
    fs::path take = make_take("2026-02-01 09.00.00");
    const std::string why = "No file manager is installed to show " + (take / "screen.mov").string() +
                            ": install one, such as Nautilus or Thunar.";
    RootPage w([&](FakeDesktop& d) { d.reveal_fails = why; });
    w->click(row_of(*w, "2026-02-01 09.00.00").find("button.link"));
    EXPECT_EQ(w.desktop.revealed, std::vector<fs::path>{take / "screen.mov"});
    EXPECT_EQ(w->text("nav.sidebar > p.error"), why);
}

// A notice tells of what was just done: it goes once the same kind of action works, or when the
// person turns to another take, and stays through anything else.
TEST_F(SidebarTest, NoticeGoesWhenItsActionWorksOrAnotherTakeIsChosen) {
    fs::path older = make_take("2026-01-01 09.00.00");
    fs::path newer = make_take("2026-02-01 09.00.00");
    const std::string why = "No file manager is installed to show " + (newer / "screen.mov").string() +
                            ": install one, such as Nautilus or Thunar.";
    RootPage w([&](FakeDesktop& d) { d.reveal_fails = why; });
    ASSERT_EQ(w.state->selected.peek(), newer);

    // Another failing try says it again; one that works takes it away.
    w->click(row_of(*w, "2026-02-01 09.00.00").find("button.link"));
    w->click(row_of(*w, "2026-01-01 09.00.00").find("button.link"));
    EXPECT_EQ(w->text("nav.sidebar > p.error"), why);
    w.desktop.reveal_fails.reset();
    w->click(row_of(*w, "2026-02-01 09.00.00").find("button.link"));
    EXPECT_FALSE(w->exists("nav.sidebar > p.error")) << w->text("nav.sidebar");

    // Another kind's notice stays through a working "Files" and a click on the chosen take.
    w.state->notice.set("Can't import that video: it has no picture.");
    w->settle();
    w->click(row_of(*w, "2026-01-01 09.00.00").find("button.link"));
    w->click(row_of(*w, "2026-02-01 09.00.00").find(".name"));
    EXPECT_EQ(w->text("nav.sidebar > p.error"), "Can't import that video: it has no picture.");
    // Choosing another take ends it.
    w->click(row_of(*w, "2026-01-01 09.00.00").find(".name"));
    EXPECT_EQ(w.state->selected.peek(), older);
    EXPECT_FALSE(w->exists("nav.sidebar > p.error"));
}

TEST_F(SidebarTest, TakeBeingRecordedHasNoTrashButton) {
    fs::path take = make_take("2026-03-01 09.00.00");
    RootPage w;
    w.state->recording_dir.set(take);
    w.state->status.set(views::status::Recording{w->now()});
    w->settle();
    EXPECT_FALSE(w->exists(".takes > li button.item-trash"));
    EXPECT_EQ(meta_of(*w, "2026-03-01 09.00.00"), "recording\u2026Files");
    EXPECT_TRUE(w->find(".record-settings button").disabled());
    // The button comes back once the recording is done.
    w.state->status.set(views::status::Idle{});
    w->settle();
    EXPECT_TRUE(w->exists(".takes > li button.item-trash"));
}

// Another process (a second window) records: its take has no project yet and is held.
TEST_F(SidebarTest, TakeAnotherProcessRecordsSaysSo) {
    fs::path take = make_take("2026-03-01 09.00.00", std::nullopt);
    auto held = takes::hold_take(take);
    ASSERT_TRUE(held) << held.error().text;
    {
        RootPage w;
        EXPECT_EQ(meta_of(*w, "2026-03-01 09.00.00"), "recording\u2026Files");
        EXPECT_FALSE(w->exists(".takes > li button.item-trash"));
    }
    takes::release_take(take, std::move(*held));
    RootPage w;
    // A take of a few kilobytes is shown in kilobytes, however the disk counts them.
    const std::string meta = meta_of(*w, "2026-03-01 09.00.00");
    EXPECT_TRUE(meta.ends_with(" KBFiles")) << meta;
    EXPECT_TRUE(w->exists(".takes > li button.item-trash"));
}

TEST_F(SidebarTest, ImportTakesTheFirstFileAndSelectsIt) {
    fs::path kept = make_take("2026-01-01 09.00.00");
    fs::path outside = environment().root / "outside";
    fs::create_directories(outside);
    make_video(outside / "Demo clip.mp4", "320x240", 2);
    make_video(outside / "Second.mp4", "160x120", 1);
    std::ofstream(outside / "notes.mp4") << "not a video at all";
    RootPage w;

    // A text file: the error, the selection kept, no take left behind.
    w->choose_files("nav.sidebar input[type=file]", {(outside / "notes.mp4").string()});
    EXPECT_TRUE(w->text("nav.sidebar p.error").starts_with("Can't import that video: ")) << w->text("nav.sidebar");
    EXPECT_EQ(w.state->selected.peek(), kept);
    EXPECT_EQ(w->count(".takes > li"), 1u);
    EXPECT_FALSE(w.state->work_note.peek());

    w->click(w->find_text(".kit-tabs button", "Calendar"));
    w->choose_files("nav.sidebar input[type=file]",
                    {(outside / "Demo clip.mp4").string(), (outside / "Second.mp4").string()});
    ASSERT_EQ(w->count(".takes > li"), 2u);
    ASSERT_TRUE(w.state->selected.peek());
    fs::path made = *w.state->selected.peek();
    EXPECT_EQ(made.filename(), "Demo clip");
    EXPECT_EQ(w->text(".kit-tabs .kit-on"), "Takes");
    EXPECT_TRUE(row_of(*w, "Demo clip").has_class("on"));
    EXPECT_FALSE(w.state->work_note.peek());
    EXPECT_EQ(w->count("nav.sidebar > p.hint"), 1u);  // the start hint alone
    EXPECT_FALSE(fs::exists(environment().library / "Second"));
    auto project = quillora_core::project::Project::load(made / "project.json");
    ASSERT_TRUE(project);
    EXPECT_EQ(project->width, 320u);
    EXPECT_NEAR(project->duration, 2, 0.2);
    // The failure's notice stays until something else sets it.
    EXPECT_TRUE(w->exists("nav.sidebar p.error"));
}

TEST_F(SidebarTest, AnEmptyChoiceImportsNothing) {
    RootPage w;
    w->choose_files("nav.sidebar input[type=file]", {});
    EXPECT_FALSE(w.state->work_note.peek());
    EXPECT_FALSE(w->exists("nav.sidebar p.error"));
}

TEST_F(SidebarTest, NamesShowLiterally) {
    make_take("<img src=x onerror=alert(1)>");
    RootPage w;
    EXPECT_EQ(w->text(".takes > li .name"), "<img src=x onerror=alert(1)>");
    EXPECT_FALSE(w->exists(".takes img"));
    EXPECT_FALSE(w->exists(".modal"));
}
