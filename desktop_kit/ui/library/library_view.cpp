/*
 * Renders the whole library page: the filter bar, an optional form for planning an item, the drop
 * area and the list of rows. Each render filters the shared items afresh from the search, kind and
 * status signals. Handlers either set a signal or write to the library and then reload the items.
 * One error signal serves the form, the drop handler and the rows, so the latest result replaces
 * or clears the message shown before.
 */
#include "base/text.h"
#include "desktop_kit/library/merge.h"
#include "desktop_kit/library/plans.h"
#include "desktop_kit/ui/library/library.h"
#include "desktop_kit/ui/library/library_row.h"
#include "ui/hooks.h"
#include "ui/html.h"
#include "ui/task.h"

namespace desktop_kit::ui::library {
namespace kit = desktop_kit::library;
using namespace ::ui;

namespace {

// The draft behind the planning form. It lives in the plan signal, where nullopt means the form is
// closed.
struct PlanEntry {
    std::string title;
    std::string date;
    kit::Kind kind = kit::Kind::Video;
    std::string notes;
    bool operator==(const PlanEntry&) const = default;
};

// Sets which status chips appear and in what order. It is separate from the loop that fills the
// status menu in LibraryRow, so a new status has to be considered in both places.
constexpr kit::Status statuses[] = {kit::Status::Planned, kit::Status::Recording, kit::Status::Polishing,
                                    kit::Status::Ready,   kit::Status::Queued,    kit::Status::Posted,
                                    kit::Status::Published};

}  // namespace

Node LibraryView(const LibraryViewProps& props) {
    auto search = use_signal(std::string());
    // The page opens on the media filter, so items it doesn't let through stay out of the list
    // until another kind is chosen.
    auto shown = use_signal(Shown::media());
    // No value means items of every status are let through.
    auto status = use_signal<std::optional<kit::Status>>(std::nullopt);
    auto error = use_signal<std::optional<std::string>>(std::nullopt);
    auto drag_over = use_signal(false);
    auto plan = use_signal<std::optional<PlanEntry>>(std::nullopt);
    const Items items = props.items;

    const auto& all = items.read();
    const Shown filter = shown.read();
    const auto wanted_status = status.read();
    const std::string& query = search.read();
    // Holds copies of the items that pass all three tests, in the order of the full list. The
    // copies are moved into the rows further down.
    std::vector<Item> listed;
    for (const Item& item : all)
        if (filter.lets_through(item) && (!wanted_status || *wanted_status == item.status) && item.matches(query))
            listed.push_back(item);

    std::vector<Node> kinds;
    for (const Shown& s : Shown::values())
        kinds.push_back(option(value(std::string(s.key())), selected(s == filter), std::string(s.label())));
    std::vector<Node> chips;
    chips.push_back(button(cls(wanted_status ? "kit-chip" : "kit-chip kit-on"), "All", on_click([=] { status.set(std::nullopt); })));
    // Clicking a chip that is already lit clears the filter. With Ready lit, a click on Ready goes
    // back to "All", while a click on Queued switches to Queued.
    for (kit::Status s : statuses)
        chips.push_back(button(cls(wanted_status == s ? "kit-chip kit-on" : "kit-chip"),
                               span(cls("kit-dot kit-status-" + std::string(kit::key(s)))), std::string(kit::label(s)),
                               on_click([=] { status.set(status.peek() == s ? std::nullopt : std::optional(s)); })));

    // Makes an input handler out of a small function that changes one field. The handler copies
    // the current draft, applies the change and sets the whole draft again, so the other fields
    // keep what was typed. It does nothing once the form is closed.
    auto edit_plan = [=](auto change) {
        return [=](Event& e) {
            if (!plan.peek()) return;
            PlanEntry entry = *plan.peek();
            change(entry, e.value);
            plan.set(entry);
        };
    };
    Node plan_form;
    if (const auto& entry = plan.read()) {
        std::vector<Node> plan_kinds;
        // The option values are the keys of Shown::of, and the change handler below finds the kind
        // by comparing the same keys, so both sides must keep using them.
        for (kit::Kind k : {kit::Kind::Video, kit::Kind::Audio, kit::Kind::Blog, kit::Kind::Social})
            plan_kinds.push_back(option(value(std::string(Shown::of(k).key())), selected(k == entry->kind),
                                        std::string(kit::label(k))));
        // A title of spaces alone trims to nothing and keeps the button disabled, as does an empty
        // date.
        const bool ready = !entry->date.empty() && !base::text::trim(entry->title).empty();
        plan_form = div(
            cls("kit-lib-plan"),
            input(type("text"), cls("kit-lib-search"), attr("placeholder", "What you'll make"), value(entry->title),
                  on_input(edit_plan([](PlanEntry& p, const std::string& v) { p.title = v; }))),
            input(type("date"), cls("kit-lib-select"), value(entry->date),
                  on_input(edit_plan([](PlanEntry& p, const std::string& v) { p.date = v; }))),
            select(cls("kit-lib-select"), std::move(plan_kinds), on_change(edit_plan([](PlanEntry& p, const std::string& v) {
                       // Set first, so a key that matches no kind in the loop ends up as Video.
                       p.kind = kit::Kind::Video;
                       for (kit::Kind k : {kit::Kind::Video, kit::Kind::Audio, kit::Kind::Image, kit::Kind::Blog,
                                           kit::Kind::Social})
                           if (Shown::of(k).key() == v) p.kind = k;
                   }))),
            element("textarea", cls("kit-lib-notes-input"), attr("placeholder", "Outline, script, what to show"),
                    value(entry->notes), on_input(edit_plan([](PlanEntry& p, const std::string& v) { p.notes = v; }))),
            button(cls("kit-chip kit-on"), disabled(!ready), "Put it on the calendar", on_click([=] {
                       // Looks at the draft at the time of the click, and stops if the form was
                       // closed in the meantime.
                       if (!plan.peek()) return;
                       const PlanEntry p = *plan.peek();
                       auto made = kit::plan(p.kind, p.title, p.date, p.notes, {});
                       // A failure leaves the form open with everything typed in it. Only a
                       // success closes the form, clears the error and reloads the list.
                       if (!made) {
                           error.set("Couldn't plan it: " + made.error().text);
                           return;
                       }
                       plan.set(std::nullopt);
                       error.set(std::nullopt);
                       reload(items);
                   })));
    }

    Node empty;
    // The test on the full list comes first, because an empty library also leaves nothing listed.
    // Waiting for loading to end keeps the first-use text from showing before the items arrive.
    if (all.empty() && !items.loading.read())
        empty = div(cls("kit-lib-empty"), p("Nothing here yet."),
                    p("Takes from Quillora, recordings from Dunmire and posts from Fennoway show up here on their own. "
                      "Drop videos, audio or pictures here to add them."));
    else if (listed.empty())
        empty = p(cls("kit-lib-empty"), "Nothing matches.");

    std::vector<Node> rows;
    rows.reserve(listed.size());
    // Moving the items out leaves the size of listed unchanged, so the "n of m" count below is
    // still right.
    for (Item& item : listed) {
        // Copied before the item is moved into the props, since the id is also needed as the row's
        // key.
        std::string id = item.id;
        rows.push_back(component(LibraryRow, {std::move(item), props.app, props.on_open, error, items}, std::move(id)));
    }

    // Cancelling dragover and drop is what makes the area a drop target: by default a browser
    // refuses the drop or opens the file itself.
    return fragment_of(
        style(stylesheet()),
        div(cls(drag_over.read() ? "kit-library kit-drop-over" : "kit-library"), prevent_default("dragover"),
            prevent_default("drop"), on_dragover([=] { drag_over.set(true); }),
            on_dragleave([=] { drag_over.set(false); }),
            on_drop([=](Event& e) {
                // A drop ends the drag without a dragleave, so the highlight has to be cleared
                // here too.
                drag_over.set(false);
                // Copied out of the event, because the task goes on after this handler has
                // returned.
                std::vector<std::filesystem::path> paths(e.files.begin(), e.files.end());
                // Adding reads the whole library to find the files it holds already.
                spawn([=]() -> Task {
                    auto job = [paths] { return kit::add_files(paths); };
                    auto added = co_await blocking(job);
                    if (!added) {
                        error.set("Couldn't add them: " + added.error().text);
                        co_return;
                    }
                    // Files were dropped but none was added, so there is nothing to reload and the
                    // message says why.
                    if (added->empty() && !paths.empty()) {
                        error.set("Nothing added: drop videos, audio or pictures that aren't in the library yet.");
                        co_return;
                    }
                    error.set(std::nullopt);
                    reload(items);
                });
            }),
            div(cls("kit-lib-bar"),
                input(type("search"), cls("kit-lib-search"), attr("placeholder", "Search titles, tags, files…"),
                      value(query), on_input([=](Event& e) { search.set(e.value); })),
                select(cls("kit-lib-select"), std::move(kinds), on_change([=](Event& e) { shown.set(Shown::from_key(e.value)); })),
                div(cls("kit-lib-chips"), std::move(chips)),
                span(cls("kit-lib-count"), std::to_string(listed.size()) + " of " + std::to_string(all.size())),
                button(cls("kit-chip"), title("Put a video, audio or post you mean to make on the calendar"), "Plan…",
                       on_click([=] {
                           // Toggles the form. Closing it drops the draft, and opening it starts a
                           // new one with today's date and Video.
                           plan.set(plan.peek() ? std::nullopt
                                                : std::optional(PlanEntry{"", kit::today(), kit::Kind::Video, ""}));
                       }))),
            std::move(plan_form), error.read() ? p(cls("kit-lib-error"), *error.read()) : Node{}, std::move(empty),
            div(cls("kit-lib-list"), std::move(rows)),
            p(cls("kit-lib-hint"), "Drop videos, audio or pictures anywhere here to add them. Files stay where they are.")));
}

}  // namespace desktop_kit::ui::library
