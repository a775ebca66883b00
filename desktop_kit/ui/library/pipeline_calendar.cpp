/*
 * Shows library items on a month grid and lets the user move them to another day, by dragging or
 * through a small date editor. Pure date helpers work out the grid, the neighbouring months and
 * the new date text; the component turns their results into cells and chips. Dragging is a small
 * state machine in signals: a press holds an item, movement marks it as dragged, entering a cell
 * picks the drop day, and release writes the date. Both ways of moving end in the same step, which
 * stores the date, sets or clears the error and reloads the list.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "desktop_kit/library/merge.h"
#include "desktop_kit/ui/library/library.h"
#include "ui/hooks.h"
#include "ui/html.h"

namespace desktop_kit::ui::library {
namespace kit = desktop_kit::library;
using namespace ::ui;
using dates::Day;
namespace chr = std::chrono;

namespace {

// The legend shows these statuses in this order; a new status appears there only once it is added
// here.
constexpr kit::Status statuses[] = {kit::Status::Planned, kit::Status::Recording, kit::Status::Polishing,
                                    kit::Status::Ready,   kit::Status::Queued,    kit::Status::Posted,
                                    kit::Status::Published};
// A chip grabbed further right is held at this x, so the ghost stays under the pointer.
constexpr double widest_grab = 170;
// Travel (horizontal plus vertical, in CSS pixels) that turns a press into a drag.
constexpr double drag_threshold = 4;

// Posts can't be dragged or edited here; their tooltip sends the user to Fennoway instead.
bool movable(const Item& item) { return !kit::is_post(item.kind); }

// Month arithmetic starts from day 1 because a later day may not exist in the target month: 31
// March less one month would be 31 February, which is not a valid date.
Day first_of(Day d) { return d.year() / d.month() / chr::day{1}; }

Day today_day() {
    auto d = dates::parse_day(dates::today());
    // If the date text can't be parsed, the calendar falls back to 1 January 1970 rather than read
    // an empty optional.
    return d ? *d : Day{chr::year{1970}, chr::January, chr::day{1}};
}

// The open date editor's draft: the item as it was when opened, plus the raw text of the two
// inputs. An empty time means the whole day; an empty day disables the Move button.
struct Editor {
    Item item;
    std::string day;
    std::string time;
    bool operator==(const Editor&) const = default;
};

}  // namespace

// Gives the days of the whole weeks, Monday to Sunday, that cover the month. March 2026 starts on
// a Sunday, so the grid goes back 6 days to 23 February; 6 + 31 = 37 days round up to 42.
std::vector<Day> month_days(Day month) {
    const chr::sys_days first{first_of(month)};
    const chr::weekday wd{first};
    // Weekday subtraction wraps around the week, so this is 0 for Monday up to 6 for Sunday, never
    // negative.
    const int back = static_cast<int>((wd - chr::Monday).count());
    const chr::sys_days start = first - chr::days{back};
    const chr::sys_days end{next_month(first_of(month))};
    long count = (end - start).count();
    // next_month returns the same month when there is no later one, which would leave only the
    // leading days. The last month is a December, hence 31.
    if (end <= first) count = back + 31;  // no month after the last one: whole weeks of this one
    // Rounds up to full weeks: 28 stays 28, 29 becomes 35.
    count = (count + 6) / 7 * 7;
    std::vector<Day> out;
    for (long i = 0; i < count; ++i) out.emplace_back(start + chr::days{i});
    return out;
}

// Gives the first day of the month before, or of the same month when the calendar type can't go
// further back, so the result can be shown either way.
Day previous_month(Day month) {
    const Day d = first_of(month) - chr::months{1};
    return d.ok() && d.year() >= chr::year::min() ? d : first_of(month);
}

Day next_month(Day month) {
    const Day d = first_of(month) + chr::months{1};
    // The last comparison rejects a year that wrapped round past the maximum; the caller then
    // stays on the month it had.
    return d.ok() && d.year() <= chr::year::max() && d > first_of(month) ? d : first_of(month);
}

// The month must be a valid one, 1 to 12, since it indexes the name table directly.
std::string month_title(Day month) {
    static constexpr const char* names[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};
    char year[16];
    std::snprintf(year, sizeof year, "%04d", static_cast<int>(month.year()));
    return std::string(names[static_cast<unsigned>(month.month()) - 1]) + " " + year;
}

// Takes the five characters after the separator: "2026-11-05T14:30" gives "14:30", while
// "2026-11-05" and other short text give an empty string.
std::string time_part(std::string_view date) {
    // In UTF-8 a byte of the form 10xxxxxx continues a character. Both cut points must be at the
    // start of one or at the end of the text, so free text in the date field is never split inside
    // a character.
    auto starts = [&](size_t at) { return at >= date.size() || (static_cast<unsigned char>(date[at]) & 0xC0) != 0x80; };
    if (date.size() < 16 || !starts(11) || !starts(16)) return {};
    return std::string(date.substr(11, 5));
}

// Keeps the hour and minute and changes only the day: "2026-11-05T09:00" moved to the 7th gives
// "2026-11-07T09:00". An item without a time stays without one.
std::string moved_date(const Item& item, Day day) {
    const std::string time = time_part(item.date);
    return time.empty() ? dates::format_day(day) : dates::format_day(day) + "T" + time;
}

// The length check comes first, so an empty or short free-text date belongs to no day.
std::vector<Item> items_on(const std::vector<Item>& items, std::string_view day_key) {
    std::vector<Item> out;
    for (const Item& item : items)
        if (item.date.size() >= 10 && day_part(item.date) == day_key) out.push_back(item);
    // Plain text order is time order for this date form, and a bare date sorts before the same
    // date with a time, so whole-day items lead. Items with equal dates keep their order in the
    // list.
    std::stable_sort(out.begin(), out.end(), [](const Item& a, const Item& b) { return a.date < b.date; });
    return out;
}

// Draws the dragged chip's copy beside the pointer, or nothing while there is no position. Taking
// off the grab offset keeps the pointer at the spot that was pressed: pointer x 300 with a grab of
// 40 puts the left edge at 260px. pointer-events: none lets the cells underneath receive the mouse
// events that choose and finish the drop.
Node DragGhost(const DragGhostProps& props) {
    const auto& at = props.position.read();
    if (!at) return Node{};
    return div(cls(props.cls),
               inline_style("position: fixed; left: " + number(at->first - props.grab.first) +
                            "px; top: " + number(at->second - props.grab.second) + "px; pointer-events: none;"),
               props.label);
}

Node PipelineCalendar(const PipelineCalendarProps& props) {
    auto month = use_signal([] { return first_of(today_day()); });
    auto error = use_signal<std::optional<std::string>>(std::nullopt);
    auto held = use_signal<std::optional<Item>>(std::nullopt);
    auto drop_day = use_signal<std::optional<Day>>(std::nullopt);
    auto ghost = use_signal<std::optional<Point>>(std::nullopt);
    auto press_point = use_signal<std::optional<Point>>(std::nullopt);
    auto grab = use_signal(Point{0, 0});
    auto dragged = use_signal(false);
    auto editor = use_signal<std::optional<Editor>>(std::nullopt);
    // These copies are what the [=] handlers below capture, as they run long after this call has
    // returned.
    const Items items = props.items;
    const std::string app = props.app;
    const OnOpen on_open = props.on_open;

    // Reloads after a failure too, so the grid shows what is stored. The error is cleared on
    // success, and the editor's Move button relies on that to tell whether it may close.
    auto move = [=](const std::string& id, const std::string& date) {
        auto done = kit::set_date(id, date);
        error.set(done ? std::nullopt : std::optional<std::string>("Couldn't move it: " + done.error().text));
        reload(items);
    };
    // Leaves dragged alone on purpose: the click that can follow a release must still see it to
    // know that it ended a drag.
    auto end_drag = [=] {
        held.set(std::nullopt);
        drop_day.set(std::nullopt);
        ghost.set(std::nullopt);
    };

    const Day today = today_day();
    const Day shown = month.read();
    const std::vector<Item> all = items.read();
    const auto& holding = held.read();
    const auto& dropping = drop_day.read();

    std::vector<Node> legend;
    for (kit::Status s : statuses)
        legend.push_back(span(cls("kit-legend"), span(cls("kit-dot kit-status-" + std::string(kit::key(s)))),
                              std::string(kit::label(s))));

    std::vector<Node> cells;
    for (const char* name : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}) cells.push_back(div(cls("kit-cal-head"), name));
    for (const Day day : month_days(shown)) {
        const std::string day_key = dates::format_day(day);
        std::string c = "kit-cal-day";
        if (day.month() != shown.month() || day.year() != shown.year()) c += " kit-cal-out";
        if (day == today) c += " kit-cal-today";
        if (dropping && *dropping == day) c += " kit-cal-drop";
        std::vector<Node> chips;
        for (const Item& item : items_on(all, day_key)) {
            const bool can_move = movable(item);
            std::string chip = "kit-cal-item kit-status-" + std::string(kit::key(item.status));
            if (can_move) chip += " kit-cal-movable";
            if (holding && holding->id == item.id) chip += " kit-cal-held";
            const std::string tip = kind_label(item) + " · " + app_label(item.app) + " · " +
                                    std::string(kit::label(item.status)) +
                                    (can_move ? " — drag it to another day to move it" : " — move it in Fennoway");
            const std::string time = time_part(item.date);
            // item is a reference into a list local to this render, but [=] copies the object it
            // refers to, so the handlers own their item.
            auto open_editor = [=] {
                error.set(std::nullopt);
                editor.set(Editor{item, day_part(item.date), time_part(item.date)});
            };
            chips.push_back(div(
                attr("role", "button"), key(item.id), cls(chip), title(tip),
                // A post keeps the page's own menu: it has no date editor here.
                can_move ? std::optional(prevent_default("contextmenu")) : std::nullopt,
                on_mousedown([=](Event& e) {
                    // Cleared before the checks below, for every chip. A drag that ends on another
                    // day brings no click to its chip, so the flag would otherwise linger and
                    // swallow the next click.
                    dragged.set(false);
                    if (!can_move || e.button != 0) return;
                    press_point.set(Point{e.client_x, e.client_y});
                    // A press 200px into a wide chip is held at 170; a press at 40 stays at 40.
                    grab.set(Point{std::min(e.offset_x, widest_grab), e.offset_y});
                    held.set(item);
                }),
                on_click([=] {
                    // Releasing over the chip where the drag began still produces a click, which
                    // must not open the item.
                    if (dragged.peek()) {
                        dragged.set(false);
                        return;
                    }
                    auto opened = open_item(app, item, on_open);
                    error.set(opened ? std::nullopt : std::optional<std::string>(opened.error().text));
                }),
                on_contextmenu([=] {
                    if (can_move) open_editor();
                }),
                time.empty() ? Node{} : span(cls("kit-cal-time"), time), span(cls("kit-cal-label"), item.title),
                can_move ? span(cls("kit-cal-pen"), title("Change its date"), "✎",
                                on_mousedown([](Event& e) { e.stop_propagation(); }),
                                on_click([=](Event& e) {
                                    // The pen sits inside the chip, so without this the click
                                    // would reach the chip as well and open the item.
                                    e.stop_propagation();
                                    open_editor();
                                }))
                         : Node{}));
        }
        cells.push_back(div(cls(c), key(day_key),
                            on_mouseenter([=] {
                                // Entering a cell marks it as the target only while an item is
                                // held; plain hovering changes nothing.
                                if (held.peek()) drop_day.set(day);
                            }),
                            on_mouseup([=] {
                                drop_day.set(std::nullopt);
                                // The item is copied out before held is cleared. Dropping it on
                                // its own day then writes nothing.
                                auto item = held.peek();
                                held.set(std::nullopt);
                                if (item && day_part(item->date) != day_key) move(item->id, moved_date(*item, day));
                            }),
                            span(cls("kit-cal-num"), std::to_string(static_cast<unsigned>(day.day()))), std::move(chips)));
    }
    // The ghost joins the grid as soon as an item is held, but draws nothing until the drag
    // threshold is passed and a position is set. Being fixed, it takes up no grid cell.
    if (holding)
        cells.push_back(component(DragGhost,
                                  {"kit-cal-item kit-cal-ghost kit-status-" + std::string(kit::key(holding->status)),
                                   holding->title, ghost, grab.peek()}));

    Node edit;
    if (const auto& ed = editor.read()) {
        edit = div(cls("kit-lib-plan kit-cal-edit"), span(cls("kit-cal-edit-title"), "Move “" + ed->item.title + "” to"),
                   input(cls("kit-lib-select"), type("date"), value(ed->day), on_input([=](Event& e) {
                             // Each input replaces its own field and takes the others from the
                             // current draft, so typing a time keeps a day entered just before.
                             if (auto cur = editor.peek()) editor.set(Editor{cur->item, e.value, cur->time});
                         })),
                   input(cls("kit-lib-select"), type("time"), title("Leave empty for the whole day"), value(ed->time),
                         on_input([=](Event& e) {
                             if (auto cur = editor.peek()) editor.set(Editor{cur->item, cur->day, e.value});
                         })),
                   button(cls("kit-chip kit-on"), disabled(ed->day.empty()), "Move", on_click([=] {
                              auto cur = editor.peek();
                              if (!cur) return;
                              // A time input may also report seconds, so "14:30:00" is cut to
                              // "14:30" to match the stored form.
                              const std::string date = cur->time.empty() ? cur->day : cur->day + "T" + cur->time.substr(0, 5);
                              move(cur->item.id, date);
                              // A failed move keeps the editor open with the user's entries, next
                              // to the error.
                              if (error.peek()) return;
                              editor.set(std::nullopt);
                              // Follows the item to the month it went to, which may not be the one
                              // on screen.
                              if (auto d = dates::parse_day(cur->day)) month.set(first_of(*d));
                          })),
                   button(cls("kit-chip"), "Cancel", on_click([=] { editor.set(std::nullopt); })));
    }

    return fragment_of(
        style(stylesheet()),
        div(cls("kit-cal"),
            div(cls("kit-lib-bar"), button(cls("kit-chip"), "‹", on_click([=] { month.set(previous_month(month.peek())); })),
                h3(cls("kit-cal-month"), month_title(shown)),
                button(cls("kit-chip"), "›", on_click([=] { month.set(next_month(month.peek())); })),
                button(cls("kit-chip"), "Today", on_click([=] { month.set(first_of(today_day())); })),
                div(cls("kit-lib-chips kit-cal-legend"), std::move(legend))),
            std::move(edit), error.read() ? p(cls("kit-lib-error"), *error.read()) : Node{},
            div(cls(holding ? "kit-cal-grid kit-cal-dragging" : "kit-cal-grid"),
                on_mouseleave([=] { end_drag(); }),
                on_mousemove([=](Event& e) {
                    // Moves count only while an item is held, so the ghost can't appear from
                    // hovering.
                    if (!held.peek()) return;
                    // Moving 2px across and 2px down makes 4 and is still a click; 3 and 2 make 5
                    // and start a drag. Once set, the flag stays for the rest of the drag, even if
                    // the pointer comes back.
                    if (auto at = press_point.peek(); at && !dragged.peek() &&
                                                      std::abs(e.client_x - at->first) + std::abs(e.client_y - at->second) >
                                                          drag_threshold)
                        dragged.set(true);
                    if (dragged.peek()) ghost.set(Point{e.client_x, e.client_y});
                }),
                // Any release over the grid ends the drag, on a cell or between cells: a held
                // item left behind would move at some later release, unasked.
                on_mouseup([=] { end_drag(); }), std::move(cells))));
}

}  // namespace desktop_kit::ui::library
