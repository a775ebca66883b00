// The library list and its rows on an in-memory page, over a temporary library folder.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/temp_folder.h"
#include "desktop_kit/library/merge.h"
#include "desktop_kit/library/store.h"
#include "desktop_kit/ui/library/library.h"
#include "ui/hooks.h"
#include "ui/page.h"

namespace {
namespace fs = std::filesystem;
namespace kit = desktop_kit::library;
using namespace desktop_kit::ui::library;
using namespace std::chrono_literals;
using test_support::ScopedEnv;
using test_support::TempFolder;
using test_support::write_text;

// A throwaway library for one test, found by the code under test through environment variables.
// Members are built in the order declared, so dir must stay first: the other two take their paths
// from it, and it is destroyed after them.
struct Library {
    TempFolder dir;
    ScopedEnv env{"ORVANDEL_LIBRARY", (dir / "library").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};

    // A failed ASSERT leaves only this function, so the test body would carry on after a failed
    // write.
    void put(Item item) { ASSERT_TRUE(kit::write(dir / "library", item)); }
};

// The list as the root view mounts it: its own use_library list.
struct Host {
    // Targets the view asked its own app to open, in order.
    std::vector<std::string> opened;
};
::ui::Node mounted(Host* host) {
    // The callback keeps a bare pointer to the host, so each test declares its Host before the
    // Page and the page goes away first.
    auto items = use_library();
    return ::ui::component(LibraryView, {"quillora", items, [host](std::string t) { host->opened.push_back(t); }});
}

Item item(const std::string& id, const std::string& app, kit::Kind kind, const std::string& title, kit::Status status) {
    return Item::create(id, app, kind, title, status);
}

// Tells an empty library from a filter that hides everything: the first shows two paragraphs in a
// box, the second a single paragraph. The first page lives in its own block, so it is gone before
// the items are written.
TEST(LibraryView, EmptyAndFilteredNotices) {
    Library lib;
    Host host;
    {
        ::ui::Page page(::ui::component(+[](const Host* const& h) { return mounted(const_cast<Host*>(h)); }, &host));
        EXPECT_EQ(page.text(".kit-lib-count"), "0 of 0");
        EXPECT_EQ(page.count(".kit-lib-empty p"), 2u);
        EXPECT_EQ(page.all(".kit-lib-empty p")[0].text(), "Nothing here yet.");
    }
    // Both posts are already out, so the default media filter hides them. The count then reads "0
    // of 2", shown against total.
    lib.put(item("f:1", "fennoway", kit::Kind::Blog, "Post one", kit::Status::Posted));
    lib.put(item("f:2", "fennoway", kit::Kind::Social, "Post two", kit::Status::Published));
    ::ui::Page page(::ui::component(+[](const Host* const& h) { return mounted(const_cast<Host*>(h)); }, &host));
    EXPECT_EQ(page.text("p.kit-lib-empty"), "Nothing matches.");
    EXPECT_EQ(page.text(".kit-lib-count"), "0 of 2");
    page.choose(".kit-lib-bar select", "all");
    EXPECT_EQ(page.count(".kit-lib-row"), 2u);
    EXPECT_FALSE(page.exists(".kit-lib-empty"));
}

// Walks the status chips, the search and the plan form on one page, so each part must leave the
// filter open again for the next.
TEST(LibraryView, FiltersChipsAndPlanForm) {
    Library lib;
    lib.put(item("plan:1-blog", "library", kit::Kind::Blog, "Planned post", kit::Status::Planned));
    lib.put(item("q:1", "quillora", kit::Kind::Video, "Ready take", kit::Status::Ready));
    Host host;
    ::ui::Page page(::ui::component(+[](const Host* const& h) { return mounted(const_cast<Host*>(h)); }, &host));
    EXPECT_EQ(page.count(".kit-lib-row"), 2u);  // a planned post shows with media

    // One of the two items is ready, so the chip leaves one row.
    auto ready = page.find_text(".kit-lib-chips button", "Ready");
    page.click(ready);
    EXPECT_EQ(page.count(".kit-lib-row"), 1u);
    EXPECT_TRUE(page.find_text(".kit-lib-chips button", "Ready").has_class("kit-on"));
    // Clicking the active chip a second time switches the status filter off and hands the mark
    // back to All.
    page.click(page.find_text(".kit-lib-chips button", "Ready"));
    EXPECT_TRUE(page.find_text(".kit-lib-chips button", "All").has_class("kit-on"));
    EXPECT_EQ(page.count(".kit-lib-row"), 2u);

    // Lower-case input finds "Ready take", so the search ignores case.
    page.input(".kit-lib-bar input", "ready take");
    EXPECT_EQ(page.count(".kit-lib-row"), 1u);
    // A search of spaces alone counts as no search.
    page.input(".kit-lib-bar input", "   ");
    EXPECT_EQ(page.count(".kit-lib-row"), 2u);

    page.click(page.find_text(".kit-lib-bar button", "Plan…"));
    ASSERT_TRUE(page.exists(".kit-lib-plan"));
    // Looks the button up anew on each call, so the checks see its state after the latest change.
    auto put_on = [&] { return page.find_text(".kit-lib-plan button", "Put it on the calendar"); };
    EXPECT_TRUE(put_on().disabled());
    page.input(".kit-lib-plan input[type=text]", "  ");
    EXPECT_TRUE(put_on().disabled());
    page.input(".kit-lib-plan input[type=text]", "Launch video");
    // A title alone is enough here because the form opens with a date already filled in; clearing
    // that date disables the button again.
    EXPECT_FALSE(put_on().disabled());
    page.input(".kit-lib-plan input[type=date]", "");
    EXPECT_TRUE(put_on().disabled());
    page.input(".kit-lib-plan input[type=date]", "2026-11-20");
    // Putting the plan on the calendar closes the form and adds its row at once: two items become
    // three.
    page.click(put_on());
    EXPECT_FALSE(page.exists(".kit-lib-plan"));
    EXPECT_EQ(page.count(".kit-lib-row"), 3u);
    EXPECT_TRUE(page.find_text(".kit-lib-name", "Launch video"));
}

// Covers a drop with nothing usable and a mixed one. Only known.mp4 is in the library beforehand,
// so it can play the duplicate.
TEST(LibraryView, DroppedFiles) {
    Library lib;
    const fs::path known = lib.dir / "known.mp4", picture = lib.dir / "new.png", text = lib.dir / "notes.txt";
    for (const auto& f : {known, picture, text}) write_text(f, "x");
    ASSERT_TRUE(kit::add_files_in(lib.dir / "library", {known}));
    Host host;
    ::ui::Page page(::ui::component(+[](const Host* const& h) { return mounted(const_cast<Host*>(h)); }, &host));
    EXPECT_EQ(page.count(".kit-lib-row"), 1u);

    EXPECT_TRUE(page.drag_over(".kit-library"));
    EXPECT_TRUE(page.find(".kit-library").has_class("kit-drop-over"));
    page.drag_leave(".kit-library");
    EXPECT_FALSE(page.find(".kit-library").has_class("kit-drop-over"));

    // A text file isn't media, so nothing is added and the notice says what may be dropped.
    page.drop(".kit-library", {text.string()});
    EXPECT_EQ(page.text(".kit-lib-error"), "Nothing added: drop videos, audio or pictures that aren't in the library yet.");
    EXPECT_EQ(page.count(".kit-lib-row"), 1u);

    // The drag and the drop land on elements inside the library, which must handle them as if they
    // hit it directly.
    page.drag_over(".kit-lib-list");
    // The known file is passed over and the picture added, giving two rows. One addition is enough
    // for no error to show, and it also clears the earlier one.
    page.drop(".kit-lib-hint", {known.string(), picture.string()});
    EXPECT_FALSE(page.exists(".kit-lib-error"));
    EXPECT_FALSE(page.find(".kit-library").has_class("kit-drop-over"));
    EXPECT_EQ(page.count(".kit-lib-row"), 2u);
}

// The item is written behind the page's back, so the row can come only from the view's own regular
// check of the folder.
TEST(LibraryView, AnotherProcessWriteShowsWithinOneTick) {
    Library lib;
    Host host;
    ::ui::Page page(::ui::component(+[](const Host* const& h) { return mounted(const_cast<Host*>(h)); }, &host));
    lib.put(item("d:1", "dunmire", kit::Kind::Video, "From Dunmire", kit::Status::Ready));
    // Nothing changes until time passes; the next line moves the page's clock on by 800 ms.
    EXPECT_EQ(page.count(".kit-lib-row"), 0u);
    page.advance(800ms);
    EXPECT_EQ(page.count(".kit-lib-row"), 1u);
}

// Sets up four items that each stress one part of a row: many files, a missing file, a post, and a
// title full of markup with a link to another app. The later steps share one page, so their order
// matters.
TEST(LibraryRow, FilesTagsLinksAndActions) {
    Library lib;
    Item many = item("library:/m", "library", kit::Kind::Video, "Six files", kit::Status::Ready);
    // The files are really written, so none of the six is marked missing.
    for (int i = 0; i < 6; ++i) {
        write_text(lib.dir / ("f" + std::to_string(i) + ".mp4"), "x");
        many = std::move(many).with_file(lib.dir / ("f" + std::to_string(i) + ".mp4"), kit::Role::Video);
    }
    many.date = "2026-11-05T09:00";
    lib.put(many);
    // This file is never created, which is what makes the row report it as moved or deleted.
    Item gone = item("library:/g", "library", kit::Kind::Video, "Gone", kit::Status::Ready).with_file(lib.dir / "gone.mp4", kit::Role::Video);
    lib.put(gone);
    Item post = item("f:1", "fennoway", kit::Kind::Blog, "Blog post", kit::Status::Planned);
    post.url = "https://fennoway.example/p/1";
    lib.put(post);
    // The title looks like an HTML element and must appear letter for letter as text; the row is
    // later looked up by exactly that text.
    Item take = item("quillora:/takes/T", "quillora", kit::Kind::Video, "<img src=x onerror=alert(1)>", kit::Status::Ready);
    take.open = "/takes/T";
    take.links = {{"dunmire", "Cut \"two\"", "cut-2"}};
    lib.put(take);
    Host host;
    ::ui::Page page(::ui::component(+[](const Host* const& h) { return mounted(const_cast<Host*>(h)); }, &host));

    // Searches the current page on each call, so a row can be fetched afresh after a change. An
    // unknown name gives an empty element, which the ASSERT_TRUE checks catch.
    auto row = [&](const std::string& name) {
        for (auto r : page.all(".kit-lib-row"))
            if (r.find(".kit-lib-name").text() == name) return r;
        return ::ui::PageElement{};
    };
    auto six = row("Six files");
    ASSERT_TRUE(six);
    // A row lists at most four of these files and sums up the rest: 6 - 4 gives "+2 files".
    EXPECT_EQ(six.all(".kit-lib-file").size(), 4u);
    EXPECT_TRUE(page.find_text(".kit-lib-meta span", "+2 files"));
    EXPECT_TRUE(six.find(".kit-lib-meta").text().find("2026-11-05") != std::string::npos);
    EXPECT_EQ(*six.find(".kit-lib-name").attr("title"), "Open in Added by hand");

    auto missing = row("Gone");
    EXPECT_TRUE(missing.find(".kit-lib-file").has_class("kit-missing"));
    EXPECT_TRUE(page.find_text(".kit-lib-meta span", "1 moved or deleted").has_class("kit-missing"));
    page.click(missing.find(".kit-lib-actions button"));  // Play
    EXPECT_NE(page.text(".kit-lib-error").find("isn't there any more."), std::string::npos) << page.text(".kit-lib-error");

    auto blog = row("Blog post");
    // A post's status can't be changed here, even while it is only planned, and the tooltip says
    // where to do it.
    EXPECT_TRUE(blog.find("select").disabled());
    EXPECT_EQ(*blog.find("select").attr("title"), "Set by Fennoway: publish or schedule it there");

    auto t = row("<img src=x onerror=alert(1)>");
    ASSERT_TRUE(t);
    EXPECT_EQ(*t.find(".kit-lib-name").attr("title"), "Open in Quillora");
    EXPECT_EQ(t.find(".kit-link").text(), "→ Cut \"two\"");
    EXPECT_EQ(*t.find(".kit-link").attr("title"), "Open in Dunmire");
    // The page runs as quillora and the item is its own, so the target goes to the callback. The
    // successful opening also clears the error left by the missing file.
    page.click(t.find(".kit-lib-name"));
    EXPECT_EQ(host.opened, std::vector<std::string>{"/takes/T"});
    EXPECT_FALSE(page.exists(".kit-lib-error"));

    // Tags are split at commas, trimmed, and empty ones dropped, so the double comma leaves no
    // blank tag. The stored item is checked first, then the field, which shows the tidied list.
    page.change(t.find(".kit-lib-tags"), "a, b,,c ");
    EXPECT_EQ(kit::get("quillora:/takes/T")->tags, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(row("<img src=x onerror=alert(1)>").find(".kit-lib-tags").value(), "a, b, c");

    // The choice must reach the stored item as well as the colour class of the select.
    page.choose(row("Six files").find("select"), "posted");
    EXPECT_EQ(kit::get("library:/m")->status, kit::Status::Posted);
    EXPECT_TRUE(row("Six files").find("select").has_class("kit-status-posted"));

    page.click(page.find_text(".kit-lib-row .kit-chip", "Remove"));
    // One of the four items is gone.
    EXPECT_EQ(page.count(".kit-lib-row"), 3u);

    // Where no opener is installed, Online says what to install, as Play does.
    ScopedEnv path{"PATH", "/nowhere"};
    // Only the blog post has a web address, so this is its button. The search path is replaced
    // this late so that the steps above run with the normal one.
    page.click(page.find_text(".kit-lib-row .kit-chip", "Online"));
    EXPECT_EQ(page.text(".kit-lib-error"), "No program to open https://fennoway.example/p/1 is installed: install xdg-utils.");
}

}  // namespace
