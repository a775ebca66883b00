// The library list and calendar in a real window under Xvfb: fixture items, a desktop drop of
// two files through the host's GTK glue, and a chip dragged to another day with the pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/testing/temp_folder.h"
#include "desktop_kit/library/store.h"
#include "desktop_kit/ui/library/library.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"
#include "ui/ui.h"

namespace {
namespace fs = std::filesystem;
namespace kit = desktop_kit::library;
namespace drive = ui::host::testing;
using namespace desktop_kit::ui::library;
using namespace std::chrono_literals;
using test_support::ScopedEnv;
using test_support::TempFolder;
using test_support::write_text;

// The two tabs as the root view shows them, one at a time, over one use_library list.
ui::Node Tabs() {
    auto items = use_library();
    auto calendar = ui::use_signal(false);
    auto on_open = ui::Callback<void(std::string)>([](std::string) {});
    return ui::div(
        ui::inline_style("height: 100%; overflow: auto; background: rgb(24, 24, 27);"),
        ui::button(ui::cls("tab"), ui::inline_style("position: fixed; right: 8px; bottom: 8px;"),
                   ui::on_click([=] { calendar.set(!calendar.peek()); }), calendar.read() ? "Library" : "Calendar"),
        calendar.read() ? ui::component(PipelineCalendar, {"quillora", items, on_open})
                        : ui::component(LibraryView, {"quillora", items, on_open}));
}

bool eventually_true(ui::host::Window& w, const std::string& expression) { return drive::wait_for(w, expression); }

// The first frame reaches the screen a little after the page is ready: shoot until the page's
// own background shows in the padding at its corner, where no text goes.
bool screenshot_painted(ui::host::Window& w, const fs::path& png) {
    const drive::Colour background{24, 24, 27};
    auto origin = ui::host::inner_position(w);
    if (origin) (void)drive::move_pointer({origin->x + 640, origin->y + 10});
    auto padding = [](const drive::Picture& p) { return drive::dominant_colour(p, {10, 10, 14, 14}); };
    auto shot = drive::screenshot_until(w, png, [&](const drive::Picture& p) { return padding(p) == background; });
    EXPECT_TRUE(shot) << shot.error().text;
    return shot && padding(*shot) == background;
}

TEST(LibraryWindow, ListDropAndCalendarDrag) {
    TempFolder dir;
    ScopedEnv env("ORVANDEL_LIBRARY", (dir / "library").string());
    ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").string());
    const std::string today = kit::today();
    const auto day = desktop_kit::dates::parse_day(today);
    const bool late = static_cast<unsigned>(day->day()) > 15;
    const std::string target = desktop_kit::dates::format_day(desktop_kit::dates::plus_days(*day, late ? -3 : 3));

    for (const char* name : {"Launch demo.mp4", "Launch demo.srt", "screen.mov", "voice.m4a", "cover.png"})
        write_text(dir / name, "x");
    auto put = [&](Item item) { ASSERT_TRUE(kit::write(dir / "library", item)); };
    Item take = Item::create("quillora:/takes/Launch demo", "quillora", kit::Kind::Video, "Launch demo", kit::Status::Ready)
                    .with_file(dir / "screen.mov", kit::Role::Source)
                    .with_file(dir / "Launch demo.mp4", kit::Role::Video)
                    .with_file(dir / "Launch demo.srt", kit::Role::Captions);
    take.open = "/takes/Launch demo";
    take.date = today + "T09:00";
    take.tags = {"launch", "demo"};
    take.links = {{"fennoway", "Launch thread", "t-1"}};
    put(take);
    Item voice = Item::create("dunmire:voice", "dunmire", kit::Kind::Audio, "Voice-over, take 3", kit::Status::Polishing)
                     .with_file(dir / "voice.m4a", kit::Role::Audio);
    voice.date = today;
    voice.notes = "Slower on the second paragraph.\nBreathe before the numbers.";
    put(voice);
    Item idea = Item::create("plan:1-idea", "library", kit::Kind::Blog, "<img src=x onerror=alert(1)> \"quoted\"", kit::Status::Planned);
    idea.date = target;
    put(idea);
    Item gone = Item::create("library:/gone.mov", "library", kit::Kind::Video, "Old screen test", kit::Status::Ready)
                    .with_file(dir / "gone.mov", kit::Role::Video);
    put(gone);

    ui::WindowSettings settings;
    settings.title = "Library";
    settings.width = 1280;
    settings.height = 820;
    auto opened = ui::host::open(settings, ui::component(Tabs));
    ASSERT_TRUE(opened) << opened.error().text;
    auto& w = **opened;
    ASSERT_TRUE(ui::host::run_until([&] { return ui::host::page_ready(w); }, drive::page_wait));
    ASSERT_TRUE(eventually_true(w, "document.querySelectorAll('.kit-lib-row').length === 4"));
    // A hostile title shows as text and runs nothing.
    auto shown = drive::query(w, "[...document.querySelectorAll('.kit-lib-name')].some(b => b.textContent.startsWith('<img'))"
                                 " && document.querySelectorAll('.kit-lib-row img').length === 0");
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, true);
    ASSERT_TRUE(screenshot_painted(w, fs::current_path() / "library_tab.png"));

    // Two files dropped from the desktop reach the library with their real paths.
    const fs::path a = dir / "drop one.png", b = dir / "drop two.mp4";
    write_text(a, "x");
    write_text(b, "x");
    auto list = drive::centre_of(w, ".kit-lib-list");
    ASSERT_TRUE(list);
    auto origin = ui::host::inner_position(w);
    ASSERT_TRUE(origin);
    ui::host::drop_uris(w, {list->x - origin->x, list->y - origin->y},
                        "file://" + a.string() + "\r\nhttps://example.org/x.png\r\nfile://" + b.string() + "\r\n");
    ASSERT_TRUE(eventually_true(w, "document.querySelectorAll('.kit-lib-row').length === 6"));
    EXPECT_TRUE(kit::get("library:" + a.string()));
    EXPECT_TRUE(kit::get("library:" + b.string()));

    // The calendar: the first movable chip dragged to another day with the pointer. Today's voice
    // and the two dropped files share a date, so which of them comes first is not fixed; the chip
    // is marked, and its node stays with its item through a reload.
    ASSERT_TRUE(drive::click(w, "button.tab"));
    ASSERT_TRUE(eventually_true(w, "!!document.querySelector('.kit-cal-item.kit-cal-movable')"));
    auto title = drive::query(w, "(() => { const c = document.querySelector('.kit-cal-item.kit-cal-movable');"
                                 " c.id = 'held-chip'; return c.querySelector('.kit-cal-label').textContent; })()");
    ASSERT_TRUE(title && title->is_string());
    const std::vector<std::string> same_day{voice.id, "library:" + a.string(), "library:" + b.string()};
    const auto held = std::ranges::find_if(same_day, [&](const std::string& id) {
        auto item = kit::get(id);
        return item && item->title == title->get<std::string>();
    });
    ASSERT_NE(held, same_day.end()) << title->dump();
    auto chip = drive::centre_of(w, "#held-chip");
    ASSERT_TRUE(chip);
    const std::string cell = "[...document.querySelectorAll('.kit-cal-day:not(.kit-cal-out)')].find(c => "
                             "c.querySelector('.kit-cal-num').textContent === '" +
                             std::to_string(std::stoi(target.substr(8))) + "')";
    ASSERT_TRUE(drive::query(w, "(" + cell + ").id = 'target-day'"));
    auto to = drive::centre_of(w, "#target-day");
    ASSERT_TRUE(to);
    ASSERT_TRUE(drive::move_pointer(*chip));
    ASSERT_TRUE(drive::left_button(true));
    for (int step = 1; step <= 8; ++step)
        ASSERT_TRUE(drive::move_pointer({chip->x + (to->x - chip->x) * step / 8, chip->y + (to->y - chip->y) * step / 8}));
    ASSERT_TRUE(eventually_true(w, "!!document.querySelector('.kit-cal-ghost') && !!document.querySelector('.kit-cal-drop')"));
    auto dragging = drive::screenshot(w, fs::current_path() / "calendar_drag.png");
    ASSERT_TRUE(dragging) << dragging.error().text;
    ASSERT_TRUE(drive::left_button(false));
    // The held item moves, and only it.
    const auto date_of = [](const std::string& id) {
        const auto item = kit::get(id);
        return item ? item->date : std::string("gone");
    };
    ASSERT_TRUE(ui::host::run_until([&] { return date_of(*held) == target; }, drive::page_wait))
        << *held << " is dated " << date_of(*held) << "; the page: "
        << drive::query(w, "[document.querySelector('.kit-lib-error')?.textContent, !!document.querySelector('.kit-cal-ghost'),"
                           " document.querySelector('.kit-cal-drop')?.textContent].join(' | ')")
               .value_or(nlohmann::json("unknown"))
               .dump();
    for (const auto& id : same_day) {
        if (id == *held) continue;
        EXPECT_EQ(date_of(id), today) << id;
    }
    ASSERT_TRUE(eventually_true(w, "!document.querySelector('.kit-cal-ghost')"));
    // The page has dropped the ghost and shows the chip on its new day, beside the day's own
    // chip; the screen must follow, or the person sees the chip spring back. Both chips show the
    // chip fill there (their text is a minority of each box), unlike the empty rest of the day.
    auto marked = drive::query(w, "[...(" + cell + ").querySelectorAll('.kit-cal-item')].map(c => {"
                                  " const moved = c.querySelector('.kit-cal-label').textContent === " +
                                      title->dump() + "; c.id = moved ? 'moved-chip' : 'day-chip'; return moved; })");
    ASSERT_TRUE(marked);
    ASSERT_EQ(marked->size(), 2u) << marked->dump();
    ASSERT_NE((*marked)[0], (*marked)[1]) << "the target day's chips: " << marked->dump();
    auto moved = drive::area_of(w, "#moved-chip");
    auto resident = drive::area_of(w, "#day-chip");
    auto target_day = drive::area_of(w, "#target-day");
    ASSERT_TRUE(moved && resident && target_day);
    const int chips_end = std::max(moved->y + moved->height, resident->y + resident->height);
    const drive::Area below{target_day->x + 4, chips_end + 4, target_day->width - 8,
                            target_day->y + target_day->height - chips_end - 8};
    ASSERT_GT(below.height, 4);
    // Away from the chips, so none shows its hover.
    ASSERT_TRUE(drive::move_pointer({origin->x + 640, origin->y + 10}));
    std::vector<uint8_t> before;
    auto settled = drive::screenshot_until(w, fs::current_path() / "calendar_tab.png", [&](const drive::Picture& p) {
        const bool still = p.rgb != dragging->rgb && p.rgb == before;
        before = p.rgb;
        const auto fill = drive::dominant_colour(p, *resident);
        return still && drive::dominant_colour(p, *moved) == fill && drive::dominant_colour(p, below) != fill;
    });
    ASSERT_TRUE(settled) << settled.error().text;
    EXPECT_EQ(drive::dominant_colour(*settled, *moved), drive::dominant_colour(*settled, *resident))
        << "the moved chip's new place shows " << drive::text_of(drive::dominant_colour(*settled, *moved));
    EXPECT_NE(drive::dominant_colour(*settled, below), drive::dominant_colour(*settled, *resident));
    ui::host::close(w);
}

}  // namespace
