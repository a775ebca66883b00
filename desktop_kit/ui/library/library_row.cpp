/*
 * Builds one list row from an item: title, files, notes and links on the left, status, tags and
 * action buttons on the right. Handlers run long after the render has returned, so they capture
 * copies by value. The result of each action goes through report into the error signal the row was
 * given. Handlers that write to the store then call reload, so the row shows stored data and keeps
 * no state of its own.
 */
#include "desktop_kit/ui/library/library_row.h"

#include "desktop_kit/library/merge.h"
#include "desktop_kit/library/store.h"
#include "desktop_kit/services/browser.h"
#include "desktop_kit/updates/launch.h"
#include "ui/html.h"

namespace desktop_kit::ui::library {
namespace kit = desktop_kit::library;
using namespace ::ui;

namespace {

using Error = Signal<std::optional<std::string>>;

// A success sets the signal to nullopt, so the next action that works also clears the message left
// by one that failed.
void report(const Error& error, const base::Result<void>& result) {
    error.set(result ? std::nullopt : std::optional<std::string>(result.error().text));
}

// Gives an empty string for a path that has no last component, such as one ending in a separator.
std::string file_name(const kit::File& f) { return f.path.has_filename() ? kit::lossy(f.path.filename()) : ""; }

// Names at most four files, but counts the missing ones over the whole item. With six files of
// which only the fifth is gone, the line shows four plain names, "+2 files" and "1 moved or
// deleted".
Node meta(const Item& item) {
    std::vector<Node> spans;
    spans.push_back(span(app_label(item.app)));
    spans.push_back(span(day_part(item.date)));
    const auto missing = item.missing();
    for (size_t i = 0; i < item.files.size() && i < 4; ++i) {
        const kit::File& f = item.files[i];
        const bool gone = std::find(missing.begin(), missing.end(), f) != missing.end();
        spans.push_back(span(cls(gone ? "kit-lib-file kit-missing" : "kit-lib-file"), title(kit::lossy(f.path)),
                             std::string(kit::label(f.role)) + ": " + file_name(f)));
    }
    if (item.files.size() > 4) spans.push_back(span("+" + std::to_string(item.files.size() - 4) + " files"));
    if (!missing.empty()) spans.push_back(span(cls("kit-missing"), std::to_string(missing.size()) + " moved or deleted"));
    return div(cls("kit-lib-meta"), std::move(spans));
}

// Keeps spaces and empty pieces: "a, b," gives "a", " b" and "". There is at least one piece,
// since empty text gives one empty string.
std::vector<std::string> cut_at_commas(const std::string& text) {
    std::vector<std::string> pieces;
    size_t at = 0;
    for (;;) {
        size_t comma = text.find(',', at);
        pieces.push_back(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) return pieces;
        at = comma + 1;
    }
}

// Joins with a comma and a space, while cut_at_commas cuts at the comma alone, so "a, b" comes
// back from the tags field as "a" and " b".
std::string joined_tags(const Item& item) {
    std::string out;
    for (size_t i = 0; i < item.tags.size(); ++i) out += (i ? ", " : "") + item.tags[i];
    return out;
}

}  // namespace

// The references below are for use during this render. A [=] lambda copies the object behind a
// reference, so the handlers don't depend on props staying alive.
Node LibraryRow(const LibraryRowProps& props) {
    const Item& item = props.item;
    const std::string& app = props.app;
    const OnOpen& on_open = props.on_open;
    const Error& error = props.error;
    const Items& items = props.items;
    const bool post = kit::is_post(item.kind);
    // May be null, in which case neither "Play" nor "Show" is built. The path is copied out so
    // that handlers hold a value and not this pointer.
    const kit::File* primary = primary_file(item);
    const std::optional<std::filesystem::path> primary_path =
        primary ? std::optional(primary->path) : std::nullopt;

    std::vector<Node> links;
    for (const kit::Link& link : item.links)
        links.push_back(button(cls("kit-link"), title("Open in " + launch::app_name(link.app)), "→ " + link.label,
                               on_click([=] { report(error, open_in(app, link.app, link.target, on_open)); })));

    std::vector<Node> statuses;
    // Relies on the Status values running without gaps from 0 and on Published being the last; a
    // status placed after it would not be offered.
    for (int s = 0; s <= static_cast<int>(kit::Status::Published); ++s) {
        const auto status = static_cast<kit::Status>(s);
        statuses.push_back(option(value(std::string(kit::key(status))), selected(status == item.status),
                                  std::string(kit::label(status))));
    }

    std::vector<Node> actions;
    if (primary_path) {
        actions.push_back(button(cls("kit-chip"), title("Open the file"), "Play",
                                 on_click([=] { report(error, launch::open_file(*primary_path)); })));
    }
    if (item.url) {
        const std::string url = *item.url;
        actions.push_back(button(cls("kit-chip"), title(url), "Online",
                                 on_click([=] { report(error, browser::open_address(url)); })));
    }
    // Tested a second time only to keep the button order: "Play", "Online", "Show".
    if (primary_path) {
        actions.push_back(button(cls("kit-chip"), title("Show it in its folder"), "Show",
                                 on_click([=] { report(error, launch::reveal(*primary_path)); })));
    }
    const std::string id = item.id;
    // Other items get no "Remove" button: one that came from another app and is past Planned can't
    // be taken out from here.
    if (item.app == "library" || item.status == kit::Status::Planned) {
        actions.push_back(button(cls("kit-chip"), title("Take it out of the library; the file stays where it is"),
                                 "Remove", on_click([=] {
                                     // The list is reloaded whether or not the removal worked, so
                                     // it shows what the store holds.
                                     report(error, kit::remove(id));
                                     reload(items);
                                 })));
    }

    return div(
        cls("kit-lib-row"),
        div(cls("kit-lib-main"),
            div(cls("kit-lib-title"), span(cls("kit-lib-kind"), kind_label(item)),
                button(cls("kit-lib-name"), title("Open in " + app_label(item.app)), item.title,
                       on_click([=, item = item] { report(error, open_item(app, item, on_open)); }))),
            meta(item), item.notes.empty() ? Node{} : p(cls("kit-lib-notes"), item.notes),
            links.empty() ? Node{} : div(cls("kit-lib-links"), std::move(links))),
        div(cls("kit-lib-side"),
            select(cls("kit-lib-select kit-status-select kit-status-" + std::string(kit::key(item.status))),
                   disabled(post),
                   title(post ? "Set by Fennoway: publish or schedule it there" : "Where it stands"),
                   std::move(statuses), on_change([=](Event& e) {
                       auto status = kit::status_from_key(e.value);
                       // A key that matches no status leaves the store, the error line and the
                       // list untouched.
                       if (!status) return;
                       report(error, kit::set_status(id, *status));
                       reload(items);
                   })),
            input(type("text"), cls("kit-lib-tags"), attr("placeholder", "Tags"), value(joined_tags(item)),
                  on_change([=](Event& e) {
                      // The pieces are passed on uncut, with their spaces and any empty ones.
                      report(error, kit::set_tags(id, cut_at_commas(e.value)));
                      reload(items);
                  })),
            div(cls("kit-lib-actions"), std::move(actions))));
}

}  // namespace desktop_kit::ui::library
