#pragma once
// The shared media library in the window: the list of everything in it (LibraryView), the
// pipeline calendar of dated items (PipelineCalendar), the polling hook that keeps one item
// list current while other processes write the folder, and the helpers both views share.
// Everything here runs on the UI thread; the folder is read on the blocking pool.
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "desktop_kit/foundation/dates.h"
#include "desktop_kit/library/item.h"
#include "ui/callback.h"
#include "ui/node.h"
#include "ui/readings.h"
#include "ui/signal.h"

namespace desktop_kit::ui::library {

using desktop_kit::library::Item;
// The item list a view shows, and whether its first reading is still under way (then an empty
// list means "not known yet", not "nothing in the library").
struct Items {
    ::ui::Signal<std::vector<Item>> list;
    ::ui::Signal<bool> loading;
    std::shared_ptr<::ui::Readings> readings;  // of the folder, read on the blocking pool
    const std::vector<Item>& read() const { return list.read(); }
    const std::vector<Item>& peek() const { return list.peek(); }
    bool operator==(const Items&) const = default;
};
// Receives the open target of an item of this application.
using OnOpen = ::ui::Callback<void(std::string)>;

inline constexpr std::chrono::milliseconds poll_every{800};

// Which items the list shows.
struct Shown {
    enum class Is : uint8_t { Media, All, Kind };
    Is is = Is::Media;
    desktop_kit::library::Kind kind = desktop_kit::library::Kind::Video;  // for Is::Kind
    bool operator==(const Shown&) const = default;

    static Shown media() { return {}; }
    static Shown all() { return {Is::All}; }
    static Shown of(desktop_kit::library::Kind kind) { return {Is::Kind, kind}; }
    // In the list's order: media, all, then the five kinds.
    static const std::array<Shown, 7>& values();
    // The first value whose key is exactly the text; media when none is.
    static Shown from_key(std::string_view text);

    // "media", "all", "Video", "Audio", "Image", "Blog", "Social".
    std::string_view key() const;
    std::string_view label() const;
    // Media lets through video, audio and pictures and planned ideas of any kind.
    bool lets_through(const Item& item) const;
};

// The kind as a row or chip shows it; a social post by its network ("X", "TikTok", ...).
std::string kind_label(const Item& item);
// "Quillora", "Dunmire", "Fennoway", "Added by hand" for "library", any other id as it is.
std::string app_label(std::string_view app);
// The file that opening or playing the item uses: the first video, else audio, clip, recording,
// text, picture, thumbnail, else the first file; none without files.
const desktop_kit::library::File* primary_file(const Item& item);
// The date's first ten bytes when longer (and byte 10 starts a character), else the date.
std::string day_part(std::string_view date);

// Opens the target in the target app: this app's own through `on_open`, another's through an
// "open" hand-off and a start of that app.
base::Result<void> open_in(std::string_view app, std::string_view target_app, std::string_view target,
                           const OnOpen& on_open);
// Opens an item in its app, or its primary file in its default app; a planned idea without
// files does nothing.
base::Result<void> open_item(std::string_view app, const Item& item, const OnOpen& on_open);

// The whole list read again from the library folder on the blocking pool, and shown once back
// unless a later reading is shown already; empty without a folder. The reading belongs to the
// component whose handler or render asks for it.
void reload(const Items& items);

// A hook: the item list, read at once on the blocking pool, then again whenever the folder's
// stamp changes, checked every 800 ms for as long as the calling component lives.
Items use_library();

// The stylesheet both views bring along, status colours included.
const std::string& stylesheet();

struct LibraryViewProps {
    std::string app;  // this application's id
    Items items;
    OnOpen on_open;
    bool operator==(const LibraryViewProps&) const = default;
};
// Search, filters, the "Plan…" form, dropped files and one row per shown item.
::ui::Node LibraryView(const LibraryViewProps& props);

struct PipelineCalendarProps {
    std::string app;
    Items items;
    OnOpen on_open;
    bool operator==(const PipelineCalendarProps&) const = default;
};
// A month of dated items as coloured chips; video, audio and pictures move by drag or by date.
::ui::Node PipelineCalendar(const PipelineCalendarProps& props);

using Point = std::pair<double, double>;
struct DragGhostProps {
    std::string cls;
    std::string label;
    ::ui::Signal<std::optional<Point>> position;  // the pointer; read by the ghost alone
    Point grab;                                   // where the chip was held, from its corner
    bool operator==(const DragGhostProps&) const = default;
};
// The card under the pointer during a drag; nothing while the position is none.
::ui::Node DragGhost(const DragGhostProps& props);

// The month grid: whole weeks from the Monday on or before the first of the month until the
// month's end, 28 to 42 days.
std::vector<dates::Day> month_days(dates::Day first_of_month);
// The first of the month before and after; the same month where that can't be.
dates::Day previous_month(dates::Day first_of_month);
dates::Day next_month(dates::Day first_of_month);
// "November 2026".
std::string month_title(dates::Day first_of_month);
// "HH:MM" of a date "YYYY-MM-DDTHH:MM…", else empty.
std::string time_part(std::string_view date);
// The day's key, followed by "T" and the item's time when its date has one.
std::string moved_date(const Item& item, dates::Day day);
// Items whose day part is the day's key, whole days first, then by time; list order otherwise.
std::vector<Item> items_on(const std::vector<Item>& items, std::string_view day_key);

}  // namespace desktop_kit::ui::library
