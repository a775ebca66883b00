// The file picker on an in-memory page, over a temporary library folder.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/temp_folder.h"
#include "desktop_kit/library/store.h"
#include "desktop_kit/ui/library/picker.h"
#include "ui/hooks.h"
#include "ui/html.h"
#include "ui/page.h"

namespace {
namespace fs = std::filesystem;
namespace kit = desktop_kit::library;
using namespace desktop_kit::ui::picker;
using kit::pick::Want;
using namespace std::chrono_literals;
using test_support::ScopedEnv;
using test_support::TempFolder;
using test_support::write_text;

// Drives the file picker on an in-memory page and checks what it hands to its caller. Tests write
// items into a temporary library with song(), mount the picker through Around, and read the picks,
// closes and stray keys that the callbacks record in the same Fixture. The Fixture has to outlive
// the page, since Around and its callbacks hold a bare pointer to it. Items written before the
// page is built show at once; one written later needs the page's clock moved on.
struct Fixture {
    // Must stay the first member: the two environment members below build their values from it,
    // and members are initialised in declaration order.
    TempFolder dir;
    ScopedEnv env{"ORVANDEL_LIBRARY", (dir / "library").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    std::vector<std::vector<fs::path>> picked;
    int closed = 0;
    // Counts keydowns that reach the element around the picker; it stays 0 as long as the picker
    // keeps its keys to itself.
    int outer_keys = 0;
    // Around reads this when it renders, so a test changes it before building the page.
    Want want = Want::create("quillora", "Music for this video").roles({kit::Role::Audio}).extensions({"mp3", "m4a"});

    // Writes a small .mp3 named after the id and an item pointing at it, and returns the path that
    // a pick should give back. The extension fits `want` whatever the role, so a Source item is
    // not ruled out by its file name.
    fs::path song(const std::string& id, const std::string& title, const std::string& app = "library",
                  kit::Status status = kit::Status::Posted, uint64_t updated = 0, kit::Role role = kit::Role::Audio) {
        const fs::path f = dir / (id + ".mp3");
        write_text(f, "x");
        kit::Item item = kit::Item::create(id, app, kit::Kind::Audio, title, status).with_file(f, role);
        item.updated = updated;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return a path.
        EXPECT_TRUE(kit::write(dir / "library", item));
        return f;
    }
};

// The picker inside a page that listens to keys itself, as the editor does.
::ui::Node Around(Fixture* const& f) {
    // Picks are appended, so a test can tell a second pick of the same file from no pick at all.
    auto on_pick = ::ui::use_once([f] { return ::ui::Callback<void(std::vector<fs::path>)>([f](auto p) { f->picked.push_back(p); }); });
    auto on_close = ::ui::use_once([f] { return ::ui::Callback<void()>([f] { ++f->closed; }); });
    return ::ui::div(::ui::cls("outer"), ::ui::on_keydown([f] { ++f->outer_keys; }),
                     ::ui::component(FilePicker, {f->want, on_pick, on_close}));
}

// With `many` off, a click on a row or Enter in the search field hands over a list of one path at
// once. Around never removes the picker, so the same page serves for several picks and for the
// close.
TEST(FilePicker, SingleChoice) {
    Fixture f;
    const fs::path a = f.song("a", "Night walk"), b = f.song("b", "<img src=x onerror=alert(1)> \"x\"");
    ::ui::Page page(::ui::component(Around, &f));
    EXPECT_EQ(page.text(".kit-pick-head h2"), "Music for this video");
    EXPECT_EQ(page.count(".kit-pick-row"), 2u);
    EXPECT_FALSE(page.exists(".kit-pick-foot button"));
    // Checks that the attribute is absent, since in HTML its mere presence allows several files.
    EXPECT_FALSE(page.find(".kit-pick-foot input").attr("multiple"));
    // The wanted extensions are stored bare; the input's accept list needs a dot before each one
    // and commas between.
    EXPECT_EQ(*page.find(".kit-pick-foot input").attr("accept"), ".mp3,.m4a");
    EXPECT_TRUE(page.find_text(".kit-pick-title", "<img src=x onerror=alert(1)> \"x\""));
    EXPECT_EQ(page.focused().attr("type"), "search");

    page.click(page.find_text(".kit-pick-title", "Night walk"));
    ASSERT_EQ(f.picked.size(), 1u);
    EXPECT_EQ(f.picked[0], std::vector<fs::path>{a});

    // Only "Night walk" contains "walk", so one row is left for Enter to take.
    page.input(".kit-pick-window input[type=search]", "walk");
    page.press(".kit-pick-window input[type=search]", "Enter");
    ASSERT_EQ(f.picked.size(), 2u);
    EXPECT_EQ(f.picked[1], std::vector<fs::path>{a});

    page.input(".kit-pick-window input[type=search]", "zzz");
    EXPECT_EQ(page.text("p.kit-pick-empty"), "Nothing matches “zzz”.");
    page.press(".kit-pick-window input[type=search]", "Escape");
    EXPECT_EQ(f.closed, 1);
    // Enter and Escape were both pressed inside the outer element, so 0 means that neither bubbled
    // up to it.
    EXPECT_EQ(f.outer_keys, 0);
    (void)b;
}

// With `many` on, a click only marks a row, and nothing is handed over until Add is clicked. Bravo
// is marked before Alpha, yet the result is a.mp3 then b.mp3: path order, not click order.
TEST(FilePicker, ManyChoiceAddsInPathOrder) {
    Fixture f;
    f.want.many = true;
    const fs::path a = f.song("a", "Alpha"), b = f.song("b", "Bravo");
    ::ui::Page page(::ui::component(Around, &f));
    // Looked up afresh on each call, because the label and the disabled state change as rows are
    // marked.
    auto add = [&] { return page.find(".kit-pick-foot button"); };
    EXPECT_EQ(add().text(), "Add");
    EXPECT_TRUE(add().disabled());
    page.click(page.find_text(".kit-pick-title", "Bravo"));
    EXPECT_EQ(add().text(), "Add 1 file");
    page.click(page.find_text(".kit-pick-title", "Alpha"));
    EXPECT_EQ(add().text(), "Add 2 files");
    EXPECT_EQ(page.count(".kit-pick-row.kit-on"), 2u);
    page.press(".kit-pick-window input[type=search]", "Enter");
    EXPECT_TRUE(f.picked.empty());
    page.click(add());
    ASSERT_EQ(f.picked.size(), 1u);
    EXPECT_EQ(f.picked[0], (std::vector<fs::path>{a, b}));
    page.click(page.find_text(".kit-pick-title", "Alpha"));
    EXPECT_EQ(page.count(".kit-pick-row.kit-on"), 1u);
    EXPECT_TRUE(*page.find(".kit-pick-foot input").attr("multiple") == "" );
}

TEST(FilePicker, SuggestedAndGroups) {
    Fixture f;
    // Audio is named first and Source second; in the sums below they are worth 12 and 6.
    f.want = std::move(f.want).roles({kit::Role::Audio, kit::Role::Source});
    const uint64_t now = kit::now();
    // By score, with reasons on the first, second and fourth.
    f.song("r1", "One", "library", kit::Status::Ready, now);                    // 12 + 15 + 14 + 10
    // The totals are 51, 45, 17 and 14, so each item has a rank of its own and the order cannot
    // hang on a tie.
    f.song("r2", "Two", "library", kit::Status::Ready, now - 90'000);           // 12 + 15 + 8 + 10
    f.song("n3", "Three", "dunmire", kit::Status::Posted, 0);                   // 12 + 5, no headline
    f.song("r4", "Four", "library", kit::Status::Posted, now - 90'000, kit::Role::Source);  // 6 + 8
    for (const char* id : {"x5", "x6"}) f.song(id, id, "fennoway", kit::Status::Posted, 0, kit::Role::Source);
    {
        ::ui::Page page(::ui::component(Around, &f));
        // Six items are in the library here, which is too few for a Suggested section; the
        // seventh, written next, brings it up.
        EXPECT_FALSE(page.find_text(".kit-pick-section", "Suggested"));
    }
    f.song("x7", "x7", "fennoway", kit::Status::Posted, 0, kit::Role::Source);
    ::ui::Page page(::ui::component(Around, &f));
    auto sections = page.all(".kit-pick-section");
    ASSERT_GE(sections.size(), 2u);
    EXPECT_EQ(sections[0].text(), "Suggested");
    std::vector<std::string> titles;
    // Titles come in page order across all sections, and Suggested is the first section, so the
    // leading entries are its ranking.
    for (auto t : page.all(".kit-pick-title")) titles.push_back(t.text());
    EXPECT_EQ(titles[0], "One");
    EXPECT_EQ(titles[1], "Two");
    EXPECT_EQ(titles[2], "Three");
    // Headings show a display name, not the stored app id: "fennoway" becomes "Fennoway", and
    // items of the app "library" come under "Added by hand".
    EXPECT_TRUE(page.find_text(".kit-pick-section", "Fennoway"));
    EXPECT_TRUE(page.find_text(".kit-pick-section", "Added by hand"));
    // A query of spaces alone counts as no query, so the sections stay as they were.
    page.input(".kit-pick-window input[type=search]", "   ");
    EXPECT_EQ(page.all(".kit-pick-section")[0].text(), "Suggested");

    // Hover shows the path in the foot; leaving the list clears it.
    page.mouse_enter(page.all(".kit-pick-row")[0]);
    EXPECT_NE(page.text(".kit-pick-path").find("r1.mp3"), std::string::npos);
    page.mouse_leave(".kit-pick-list");
    EXPECT_EQ(page.text(".kit-pick-path"), "Files stay where each app keeps them.");
}

// The choice is single here, where a click on a row picks at once, so an empty `picked` shows that
// the reveal button's click was not taken for one on its row.
TEST(FilePicker, RevealNeverPicks) {
    Fixture f;
    TempFolder bin;
    const fs::path log = bin / "opened";
    write_text(bin / "opener", "#!/bin/sh\necho \"$1\" >> '" + log.string() + "'\n");
    // The script needs its execute bit before it can be run as a program.
    fs::permissions(bin / "opener", fs::perms::owner_all);
    f.song("a", "Alpha");
    ::ui::Page page(::ui::component(Around, &f));
    {
        // Set after the page is built, so the picker has to read the variable at the click. The
        // failure leaves an error that the next successful reveal clears.
        ScopedEnv opener("ORVANDEL_OPENER", (bin / "missing-opener").string());
        page.click(".kit-pick-where");
        EXPECT_TRUE(page.exists(".kit-lib-error"));
    }
    ScopedEnv opener("ORVANDEL_OPENER", (bin / "opener").string());
    page.click(".kit-pick-where");
    EXPECT_FALSE(page.exists(".kit-lib-error"));
    EXPECT_TRUE(f.picked.empty());
    // The opener runs as its own process, hence the polling. One line is expected, holding the
    // song's folder and not the song itself.
    EXPECT_TRUE(test_support::eventually([&] { return test_support::read_text(log) == f.dir.path.string() + "\n"; }))
        << test_support::read_text(log);
}

TEST(FilePicker, EmptyLibraryDropAndAnotherProcess) {
    Fixture f;
    ::ui::Page page(::ui::component(Around, &f));
    // An empty library shows a block with two paragraphs, unlike a search without matches, where
    // the paragraph itself carries the class.
    EXPECT_EQ(page.count(".kit-pick-empty p"), 2u);
    EXPECT_TRUE(page.drag_over(".kit-pick-window"));
    EXPECT_TRUE(page.find(".kit-pick-window").has_class("kit-drop-over"));
    page.drag_leave(".kit-pick-window");
    EXPECT_FALSE(page.find(".kit-pick-window").has_class("kit-drop-over"));

    const fs::path song = f.dir / "new.mp3";
    write_text(song, "x");
    // A drop does two things at once: the file goes to the caller and becomes an item with its own
    // row.
    page.drop(".kit-pick-list", {song.string()});
    ASSERT_EQ(f.picked.size(), 1u);
    EXPECT_EQ(page.count(".kit-pick-row"), 1u);

    // Written straight to the store behind the page's back, as another process would do it, so the
    // row appears only once the page looks at the library again.
    f.song("other", "From elsewhere");
    page.advance(800ms);
    EXPECT_EQ(page.count(".kit-pick-row"), 2u);
    page.click(".kit-pick-backdrop");
    EXPECT_EQ(f.closed, 1);
}

TEST(FilePicker, AnUnwritableLibraryStillHandsTheFilesOver) {
    Fixture f;
    // A plain file stands where the library's parent folder would be, so the folder cannot be
    // created. Unlike permission bits, this also stops root.
    write_text(f.dir / "a file", "x");
    ScopedEnv unusable("ORVANDEL_LIBRARY", (f.dir / "a file" / "library").string());
    const fs::path text = f.dir / "notes.txt", song = f.dir / "song.mp3";
    write_text(text, "x");
    write_text(song, "x");
    ::ui::Page page(::ui::component(Around, &f));
    // Two files go in although the choice is single, and notes.txt is not among the wanted
    // extensions; both still reach the caller.
    page.choose_files(".kit-pick-foot input", {text.string(), song.string()});
    EXPECT_TRUE(page.text(".kit-lib-error").starts_with("Chosen, but not kept in the library: ")) << page.text(".kit-lib-error");
    ASSERT_EQ(f.picked.size(), 1u);
    EXPECT_EQ(f.picked[0], (std::vector<fs::path>{text, song}));
}

}  // namespace
