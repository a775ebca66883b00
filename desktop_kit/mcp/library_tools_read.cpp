// The reading tools: summaries, one item, the filtered list and the calendar.
#include <algorithm>

#include "desktop_kit/foundation/dates.h"
#include "desktop_kit/library/store.h"
#include "desktop_kit/mcp/library_tools.h"
#include "desktop_kit/mcp/library_tools_args.h"

namespace desktop_kit::mcp::library_tools {

namespace {

constexpr size_t default_limit = 50;

// Gives 50 unless "limit" holds a whole number of zero or more: -3, 2.5 and the text "10" all fall
// back to 50. Zero is kept, and makes list return no items but still the total.
size_t limit_of(const Json& arguments) {
    if (!arguments.is_object()) return default_limit;
    auto it = arguments.find("limit");
    if (it == arguments.end()) return default_limit;
    if (it->is_number_unsigned()) return it->get<size_t>();
    // The parser stores a number written without a minus sign as unsigned, so this test is for a
    // Json built in code from a signed integer.
    if (it->is_number_integer() && it->get<int64_t>() >= 0) return it->get<size_t>();
    return default_limit;
}

// A given day in "%Y-%m-%d", digits of month and day padded.
base::Result<std::optional<dates::Day>> day_arg(const Json& arguments, std::string_view key) {
    auto text = text_arg(arguments, key);
    // When text_arg gives nothing, the result is a success holding no day, which lets calendar
    // choose its default; only text that can't be read as a day fails.
    if (!text) return std::nullopt;
    auto padded = dates::padded_day(*text);
    auto day = padded ? dates::parse_day(*padded) : std::nullopt;
    if (!day) return base::fail(std::string(key) + " is a day like 2026-11-02, not " + *text);
    return day;
}

}  // namespace

// The common shape of an item in get, list and calendar. Optional members are left out rather than
// sent as null or false, so a reader must take a missing "set_by_hand" as false and a missing
// "tags" as none.
Json brief(const library::Item& item) {
    Json files = Json::array();
    for (auto& file : item.files) files.push_back({{"path", library::lossy(file.path)}, {"role", library::key(file.role)}});
    Json out = {
        {"app", item.app},       {"date", item.date},   {"files", std::move(files)}, {"id", item.id},
        {"kind", library::key(item.kind)}, {"status", library::key(item.status)}, {"title", item.title},
    };
    if (item.network) out["network"] = *item.network;
    if (item.manual) out["set_by_hand"] = true;
    if (!item.tags.empty()) out["tags"] = item.tags;
    if (!item.links.empty()) {
        Json links = Json::array();
        for (auto& link : item.links) links.push_back({{"app", link.app}, {"label", link.label}, {"open", link.target}});
        out["in"] = std::move(links);
    }
    if (item.url) out["url"] = *item.url;
    // Only the presence of notes is told here; get adds their text.
    if (!item.notes.empty()) out["has_notes"] = true;
    return out;
}

Answer get(const Json& arguments) {
    auto id = text_arg(arguments, "id");
    if (!id) return base::fail("id is required");
    auto item = library::get(*id);
    if (!item) return base::fail("no item " + *id + " (list_media gives them)");
    Json out = brief(*item);
    out["notes"] = item->notes;
    // Gathers the paths for which library::modified gives nothing. The member is added only when
    // there is at least one, so its absence means that every file gave a time.
    Json missing = Json::array();
    for (auto& file : item->files)
        if (!library::modified(file.path)) missing.push_back(library::lossy(file.path));
    if (!missing.empty()) out["missing"] = std::move(missing);
    return out;
}

Answer list(const Json& arguments) {
    std::optional<library::Kind> kind;
    // Text that kind_of doesn't recognise leaves the filter unset, as if no kind had been given.
    if (auto text = text_arg(arguments, "kind"))
        if (auto k = kind_of(*text)) kind = *k;
    std::optional<library::Status> status;
    if (auto text = text_arg(arguments, "status")) status = library::status_from_key(*text);
    auto app = text_arg(arguments, "app");
    std::string query = text_arg(arguments, "query").value_or("");
    size_t limit = limit_of(arguments);

    // Without a library folder the answer is an empty list with a total of 0, not an error.
    auto folder = library::dir();
    std::vector<library::Item> items = folder ? library::load_in(*folder) : std::vector<library::Item>{};
    Json shown = Json::array();
    size_t total = 0;
    for (auto& item : items) {
        if (kind && item.kind != *kind) continue;
        if (status && item.status != *status) continue;
        if (app && item.app != *app) continue;
        if (!item.matches(query)) continue;
        // Counting goes on past the limit, so the caller can tell that more exists: with limit 2
        // and five matches, "items" holds two and "total" is 5. The test uses the count before
        // this item, and brief runs only for items that are shown.
        if (total++ < limit) shown.push_back(brief(item));
    }
    return Json{{"items", std::move(shown)}, {"total", total}};
}

Answer calendar(const Json& arguments) {
    auto from_arg = TRY(day_arg(arguments, "from"));
    auto to_arg = TRY(day_arg(arguments, "to"));
    dates::Day from = from_arg ? *from_arg : *dates::parse_day(dates::today());
    // Both ends belong to the range, so the default covers eight days: from 2026-11-02 it runs to
    // 2026-11-09 inclusive.
    dates::Day to = to_arg ? *to_arg : dates::plus_days(from, 7);
    if (to < from) return base::fail("to is before from");
    // The range is compared with each item's day as text, which agrees with calendar order only
    // while both are written year first with padded month and day.
    std::string first = dates::format_day(from), last = dates::format_day(to);

    std::vector<library::Item> kept;
    for (auto& item : library::load_all()) {
        if (item.date.empty()) continue;
        auto day = day_part(item.date);
        if (first <= day && day <= last) kept.push_back(std::move(item));
    }
    // Compares the whole date text, so whatever follows the day orders items within it; items with
    // equal dates keep the order they were loaded in.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const library::Item& a, const library::Item& b) { return a.date < b.date; });

    Json days = Json::array();
    for (auto& item : kept) {
        std::string day(day_part(item.date));
        // Looking at the last group alone is enough because the sort put items of one day side by
        // side. Items on the 2nd, 2nd and 4th give two groups, and the 3rd gets no entry.
        if (days.empty() || days.back()["day"] != day) days.push_back({{"day", day}, {"items", Json::array()}});
        days.back()["items"].push_back(brief(item));
    }
    return Json{{"days", std::move(days)}, {"from", first}, {"to", last}};
}

}  // namespace desktop_kit::mcp::library_tools
