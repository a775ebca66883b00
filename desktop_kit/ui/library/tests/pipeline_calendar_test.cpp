// The pipeline calendar on an in-memory page: the month grid, chips, the drag and the editor.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/temp_folder.h"
#include "desktop_kit/library/store.h"
#include "desktop_kit/ui/library/library.h"
#include "ui/hooks.h"
#include "ui/page.h"

namespace {
namespace fs = std::filesystem;
namespace kit = desktop_kit::library;
using namespace desktop_kit::ui::library;
using test_support::ScopedEnv;
using test_support::TempFolder;

// Drives the pipeline calendar on an in-memory page and checks both what it shows and what it
// writes to the store. Tests write dated items with put(), mount the calendar through mounted(),
// act on chips with pointer and menu events, and read the outcome from the page and from kit::get.
// The calendar opens on today's month, so dates are reckoned from the current day. A Calendar
// comes first in each test, since it sets the library folder and time zone, and it must outlive
// the page, which holds a pointer to it.
struct Calendar {
    TempFolder dir;
    ScopedEnv env{"ORVANDEL_LIBRARY", (dir / "library").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    ScopedEnv tz{"TZ", "UTC"};
    std::vector<std::string> opened;

    void put(const std::string& id, kit::Kind kind, const std::string& title, const std::string& date,
             kit::Status status = kit::Status::Ready, std::string open = {}) {
        Item item = Item::create(id, "quillora", kind, title, status);
        // Either a day such as 2031-02-03, a day with a time such as 2031-02-03T09:30, or empty
        // for an undated item.
        item.date = date;
        item.open = std::move(open);
        // ASSERT leaves only put() on failure, not the test that called it.
        ASSERT_TRUE(kit::write(dir / "library", item));
    }
};

::ui::Node mounted(Calendar* const& c) {
    auto items = use_library();
    return ::ui::component(PipelineCalendar, {"quillora", items, [c](std::string t) { c->opened.push_back(t); }});
}

// The calendar opens on today's month: these tests use today and the days around it.
std::string today_key() { return kit::today(); }
// A negative n goes back. The result may fall in another month, where cell() would look for the
// wrong day, so callers choose n to stay inside this one.
std::string day_after(int n) {
    auto d = desktop_kit::dates::parse_day(kit::today());
    return desktop_kit::dates::format_day(desktop_kit::dates::plus_days(*d, n));
}
// The cell of a day key, found by its number among the days of this month.
::ui::PageElement cell(::ui::Page& page, const std::string& key) {
    // Takes the day from the end of the key: "2031-02-03" gives "03", which stoi turns into 3 to
    // match a cell's number without its leading zero.
    const int day = std::stoi(key.substr(8));
    // The grid can also show days of the neighbouring months, whose numbers may repeat those of
    // this one; they carry kit-cal-out and are passed over.
    for (auto c : page.all(".kit-cal-day"))
        if (!c.has_class("kit-cal-out") && c.find(".kit-cal-num").text() == std::to_string(day)) return c;
    // No match gives an empty element, which tests as false.
    return {};
}

TEST(PipelineCalendar, ChipsOnTheirDays) {
    Calendar cal;
    // TZ has just been changed in the environment; tzset makes the C library take it up before
    // today's date is asked for.
    tzset();
    const std::string today = today_key();
    // Written out of time order on purpose, so the order of the chips has to come from the
    // calendar.
    cal.put("a", kit::Kind::Video, "Afternoon", today + "T14:30");
    cal.put("b", kit::Kind::Video, "Whole day", today);
    cal.put("c", kit::Kind::Video, "Morning", today + "T09:00");
    cal.put("d", kit::Kind::Blog, "<img src=x onerror=alert(1)>", today + "T23:59", kit::Status::Posted);
    cal.put("e", kit::Kind::Video, "Undated", "");
    ::ui::Page page(::ui::component(mounted, &cal));
    auto c = cell(page, today);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c.has_class("kit-cal-today"));
    auto chips = c.all(".kit-cal-item");
    // Five items were written, but the undated one has no day to sit on.
    ASSERT_EQ(chips.size(), 4u);
    // A chip without a time comes before the timed ones, which follow from early to late: whole
    // day, 09:00, 14:30, 23:59.
    EXPECT_EQ(chips[0].find(".kit-cal-label").text(), "Whole day");
    EXPECT_EQ(chips[1].find(".kit-cal-time").text(), "09:00");
    EXPECT_EQ(chips[2].find(".kit-cal-time").text(), "14:30");
    auto post = page.find_text(".kit-cal-label", "<img src=x onerror=alert(1)>");
    ASSERT_TRUE(post);
    // Only a starting value; the loop puts the post's chip in its place.
    auto post_chip = c.all(".kit-cal-item")[1];
    for (auto chip : c.all(".kit-cal-item"))
        if (chip.find(".kit-cal-label").text().starts_with("<img")) post_chip = chip;
    EXPECT_FALSE(post_chip.find(".kit-cal-pen"));
    EXPECT_FALSE(post_chip.has_class("kit-cal-movable"));
    // put() files every item under quillora, so the app named in this hint does not come from the
    // item's own app field.
    EXPECT_TRUE(post_chip.attr("title")->ends_with("— move it in Fennoway"));
    EXPECT_EQ(*chips[0].attr("title"), "Video · Quillora · Ready — drag it to another day to move it");
    EXPECT_EQ(page.count(".kit-cal-head"), 7u);

    // A press on a post picks nothing up, and its menu stays the system's.
    page.mouse_down(post_chip, {.x = 10, .y = 10, .offset_x = 5, .offset_y = 5});
    EXPECT_FALSE(page.exists(".kit-cal-dragging"));

    // Goes back a month and returns, to show that Today finds its way from another month.
    page.click(page.find_text(".kit-lib-bar button", "‹"));
    page.click(page.find_text(".kit-lib-bar button", "Today"));
    EXPECT_TRUE(cell(page, today).has_class("kit-cal-today"));
}

TEST(PipelineCalendar, DragMovesAChipToAnotherDay) {
    Calendar cal;
    tzset();
    const std::string today = today_key();
    // Stay inside this month: move backwards late in the month, forwards early.
    const bool late = std::stoi(today.substr(8)) > 15;
    // On the 15th the target is the 17th, on the 16th it is the 14th, so even February has room.
    const std::string target = day_after(late ? -2 : 2);
    cal.put("a", kit::Kind::Video, "Take", today + "T09:00", kit::Status::Ready, "/takes/Take");
    ::ui::Page page(::ui::component(mounted, &cal));
    // Looked up again for each step, because the chip moves to another cell during the test.
    auto chip = [&] { return page.find(".kit-cal-item"); };

    // 2 + 2 px is no drag: the release and the click open the item.
    page.mouse_down(chip(), {.x = 100, .y = 100, .offset_x = 20, .offset_y = 5});
    // The press alone puts the grid into its dragging state; the ghost waits until the pointer has
    // moved far enough.
    EXPECT_TRUE(page.exists(".kit-cal-grid.kit-cal-dragging"));
    EXPECT_TRUE(chip().has_class("kit-cal-held"));
    page.mouse_move(".kit-cal-grid", 102, 102);
    // The distance is the sum of both directions: from 100,100 to 102,102 it is 4, one short of
    // the 5 that brings up the ghost further down.
    EXPECT_FALSE(page.exists(".kit-cal-ghost"));
    page.mouse_up(chip(), {.x = 102, .y = 102});
    page.click(chip());
    EXPECT_EQ(cal.opened, std::vector<std::string>{"/takes/Take"});

    // 3 + 2 px starts a drag; a chip grabbed 175 px in is held 170 px left of the pointer.
    page.mouse_down(chip(), {.x = 300, .y = 100, .offset_x = 175, .offset_y = 6});
    page.mouse_move(".kit-cal-grid", 303, 102);
    ASSERT_TRUE(page.exists(".kit-cal-ghost"));
    // Left is 303 - 170 = 133, with the grab offset of 175 cut to 170; top is 102 - 6 = 96, with
    // the offset used as it is.
    EXPECT_EQ(*page.find(".kit-cal-ghost").attr("style"), "position: fixed; left: 133px; top: 96px; pointer-events: none;");
    page.mouse_enter(cell(page, target));
    EXPECT_TRUE(cell(page, target).has_class("kit-cal-drop"));
    page.mouse_up(cell(page, target), {.x = 400, .y = 200});
    EXPECT_FALSE(page.exists(".kit-cal-ghost"));
    EXPECT_FALSE(page.exists(".kit-cal-dragging"));
    // A drop changes the day and keeps the time of day.
    EXPECT_EQ(kit::get("a")->date, target + "T09:00");
    ASSERT_EQ(cell(page, target).all(".kit-cal-item").size(), 1u);
    // The click that ends a drag opens nothing.
    page.click(chip());
    EXPECT_EQ(cal.opened.size(), 1u);

    // Released on its own day: nothing written. Released between cells: the drag ends there.
    const uint64_t updated = kit::get("a")->updated;
    page.mouse_down(chip(), {.x = 10, .y = 10, .offset_x = 3, .offset_y = 3});
    // The chip already sits on the target day, so this release is on its own cell.
    page.mouse_up(cell(page, target), {});
    EXPECT_EQ(kit::get("a")->updated, updated);
    page.mouse_down(chip(), {.x = 10, .y = 10, .offset_x = 3, .offset_y = 3});
    page.mouse_move(".kit-cal-grid", 40, 40);
    // A weekday heading belongs to no day, so there is nowhere to drop.
    page.mouse_up(".kit-cal-head", {});
    EXPECT_FALSE(page.exists(".kit-cal-dragging"));
    // Had the drag outlived the release on the heading, this one would move the item back to
    // today.
    page.mouse_up(cell(page, today), {});
    EXPECT_EQ(kit::get("a")->date, target + "T09:00");
    // Leaving the grid abandons a drag.
    page.mouse_down(chip(), {.x = 10, .y = 10});
    page.mouse_leave(".kit-cal-grid");
    EXPECT_FALSE(page.exists(".kit-cal-dragging"));
    // The secondary button picks nothing up.
    page.mouse_down(chip(), {.x = 10, .y = 10, .button = 2});
    EXPECT_FALSE(page.exists(".kit-cal-dragging"));
}

TEST(PipelineCalendar, DateEditor) {
    Calendar cal;
    tzset();
    const std::string today = today_key();
    cal.put("a", kit::Kind::Video, "Take", today + "T09:00");
    cal.put("p", kit::Kind::Blog, "Post", today, kit::Status::Posted);
    ::ui::Page page(::ui::component(mounted, &cal));

    bool prevented = false;
    // context_menu tells whether the page suppressed the system's menu: false for a post, true for
    // a chip that opens the editor.
    for (auto chip : page.all(".kit-cal-item"))
        if (chip.find(".kit-cal-label").text() == "Post") EXPECT_FALSE(page.context_menu(chip)) << "a post keeps its menu";
    EXPECT_FALSE(page.exists(".kit-cal-edit"));
    for (auto chip : page.all(".kit-cal-item"))
        if (chip.find(".kit-cal-label").text() == "Take") prevented = page.context_menu(chip);
    EXPECT_TRUE(prevented);
    ASSERT_TRUE(page.exists(".kit-cal-edit"));
    EXPECT_EQ(page.text(".kit-cal-edit-title"), "Move “Take” to");
    EXPECT_EQ(page.find(".kit-cal-edit input[type=time]").value(), "09:00");

    // The seconds are dropped on the way to the store, which ends up with T09:30.
    page.input(".kit-cal-edit input[type=time]", "09:30:15");
    page.input(".kit-cal-edit input[type=date]", "");
    // Without a date there is nothing to move to, so the button is disabled until one is filled
    // in.
    EXPECT_TRUE(page.find_text(".kit-cal-edit button", "Move").disabled());
    page.input(".kit-cal-edit input[type=date]", "2031-02-03");
    page.click(page.find_text(".kit-cal-edit button", "Move"));
    EXPECT_EQ(kit::get("a")->date, "2031-02-03T09:30");
    EXPECT_FALSE(page.exists(".kit-cal-edit"));
    // The calendar follows the item to its new month, which is also what lets the next step find
    // its pen.
    EXPECT_EQ(page.text(".kit-cal-month"), "February 2031");

    // A refused move keeps the editor open, says why and reloads.
    page.click(page.find(".kit-cal-pen"));
    // February 2031 has 28 days. The field is filled in, so the button works, and the refusal
    // comes only when the move is tried.
    page.input(".kit-cal-edit input[type=date]", "2031-02-30");
    page.click(page.find_text(".kit-cal-edit button", "Move"));
    // Only the opening words are fixed here; the reason after them is printed if the check fails.
    EXPECT_TRUE(page.text(".kit-lib-error").starts_with("Couldn't move it: ")) << page.text(".kit-lib-error");
    EXPECT_TRUE(page.exists(".kit-cal-edit"));
    page.click(page.find_text(".kit-cal-edit button", "Cancel"));
    EXPECT_FALSE(page.exists(".kit-cal-edit"));
}

}  // namespace
