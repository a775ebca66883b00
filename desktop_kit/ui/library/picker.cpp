/*
 * Renders a modal window that offers library files and hands the chosen paths to the caller.
 * Candidates are computed from the library on each render, narrowed by the search, then laid out
 * as an optional suggested section followed by one group per app. With single choice a click on a
 * row picks at once; otherwise clicks build up a set of paths that the foot's button hands over.
 * Files that are dropped or chosen from the disk skip that set: they are added to the library in a
 * task and then picked directly.
 */
#include "desktop_kit/ui/library/picker.h"

#include <optional>
#include <set>
#include <string>

#include "base/text.h"
#include "desktop_kit/library/merge.h"
#include "desktop_kit/library/store.h"
#include "desktop_kit/ui/library/library.h"
#include "desktop_kit/updates/launch.h"
#include "ui/hooks.h"
#include "ui/html.h"
#include "ui/task.h"

namespace desktop_kit::ui::picker {
namespace fs = std::filesystem;
namespace kit = desktop_kit::library;
using kit::pick::Candidate;
using namespace ::ui;

namespace {

using Paths = std::set<fs::path>;  // path order, component by component
using OnPick = Callback<void(std::vector<fs::path>)>;

// Rows show this label and the groups are formed by it, so the two agree.
std::string display_name(std::string_view app) { return desktop_kit::ui::library::app_label(app); }

// Completes the "kit-pick-" class name of the row's icon. Kinds without a case of their own, such
// as Blog and Social, share "text", just as they share one icon below.
std::string kind_key(kit::Kind kind) {
    switch (kind) {
        case kit::Kind::Video: return "video";
        case kit::Kind::Audio: return "audio";
        case kit::Kind::Image: return "image";
        default: return "text";
    }
}

std::string kind_icon(kit::Kind kind) {
    switch (kind) {
        case kit::Kind::Video: return "▶";
        case kit::Kind::Audio: return "♪";
        case kit::Kind::Image: return "▣";
        default: return "¶";
    }
}

// The row gets its own selected state as a plain bool, so that when the set changes only the rows
// whose bool flips have different props. The set itself is read in the click handler alone.
struct RowProps {
    Candidate candidate;
    bool on = false;
    bool many = false;
    Signal<Paths> selected;
    Signal<std::optional<fs::path>> hovered;
    Signal<std::optional<std::string>> error;
    OnPick on_pick;
    bool operator==(const RowProps&) const = default;
};

// One offered file; renders again only when its candidate or selection changed.
Node PickRow(const RowProps& props) {
    const Candidate& c = props.candidate;
    // The handlers capture these copies, not props or the candidate reference.
    const fs::path path = c.path;
    const bool many = props.many;
    const auto selected = props.selected;
    const auto hovered = props.hovered;
    const auto error = props.error;
    const OnPick on_pick = props.on_pick;

    std::vector<Node> meta;
    meta.push_back(span(c.detail));
    meta.push_back(span(display_name(c.app)));
    meta.push_back(span(c.date));
    // The tooltip lists the links one per line, and the text counts them: "In 1 draft", "In 3
    // drafts".
    if (!c.links.empty()) {
        std::string tip;
        for (size_t i = 0; i < c.links.size(); ++i) tip += (i ? "\n" : "") + c.links[i];
        meta.push_back(span(cls("kit-pick-used"), title(tip),
                            c.links.size() == 1 ? std::string("In 1 draft") : "In " + std::to_string(c.links.size()) + " drafts"));
    }
    return div(attr("role", "button"), tabindex(0), cls(props.on ? "kit-pick-row kit-on" : "kit-pick-row"),
               on_click([=] {
                   // With single choice the click is the whole answer, and the selected set is
                   // never touched.
                   if (!many) {
                       on_pick({path});
                       return;
                   }
                   // Works on a copy and sets it back, so the signal sees a new value.
                   auto set = selected.peek();
                   // Erase returns how many entries it removed, so this toggles: a path in the set
                   // is taken out, and one that isn't there gives 0 and is put in.
                   if (!set.erase(path)) set.insert(path);
                   selected.set(std::move(set));
               }),
               on_mouseenter([=] { hovered.set(path); }),
               span(cls("kit-pick-kind kit-pick-" + kind_key(c.kind)), kind_icon(c.kind)),
               div(cls("kit-pick-main"), div(cls("kit-pick-title"), c.title), div(cls("kit-pick-meta"), std::move(meta))),
               c.reason ? span(cls("kit-pick-reason"), std::string(*c.reason)) : Node{},
               span(cls("kit-dot kit-status-" + std::string(kit::key(c.status))), title(std::string(kit::label(c.status)))),
               button(cls("kit-pick-where"), title("Show it in Folder"), "⌕", on_click([=](Event& e) {
                          // Without this the click would also reach the row and pick or toggle the
                          // file.
                          e.stop_propagation();
                          auto shown = launch::reveal(path);
                          error.set(shown ? std::nullopt : std::optional<std::string>(shown.error().text));
                      })));
}

// Takes the hovered path as a signal but the selection as a plain count, which is all the button
// text needs.
struct FootProps {
    Signal<std::optional<fs::path>> hovered;
    std::string accept;
    std::string title;  // of the system's file chooser: what is being chosen
    bool many = false;
    size_t chosen = 0;
    Callback<void(std::vector<fs::path>)> take_in;
    Callback<void()> add;
    bool operator==(const FootProps&) const = default;
};

// The foot alone reads the hovered path, so a hover re-renders nothing else.
Node PickFoot(const FootProps& props) {
    const auto& hovered = props.hovered.read();
    const auto take_in = props.take_in;
    const auto add = props.add;
    // Reads "Add" for none, when the button is also disabled, then "Add 1 file" and "Add 2 files".
    std::string add_text = props.chosen == 0   ? "Add"
                           : props.chosen == 1 ? "Add 1 file"
                                               : "Add " + std::to_string(props.chosen) + " files";
    // The file input is hidden and sits inside the label, so a click on the label opens the
    // system's chooser. Its files go to take_in and don't join the selection. The add button
    // exists only when several files may be chosen.
    return div(cls("kit-pick-foot"),
               // Isolated, so the right-to-left box that cuts a long path at its start leaves the
               // text's own order alone (the full stop stays at the end).
               span(cls("kit-pick-path"),
                    element("bdi", hovered ? kit::lossy(*hovered) : "Files stay where each app keeps them.")),
               // In the dialog's Tab cycle: with an empty library it is the only way to a file.
               label(cls("kit-pick-disk"), tabindex(0), attr("role", "button"),
                     title("Choose a file that isn't in the library yet"), "From the disk…",
                     input(type("file"), title(props.title), hidden(true), accept(props.accept), multiple(props.many),
                           on_change([=](Event& e) { take_in(std::vector<fs::path>(e.files.begin(), e.files.end())); }))),
               props.many ? button(cls("kit-chip kit-on"), disabled(props.chosen == 0), add_text, on_click([=] { add(); }))
                          : Node{});
}

}  // namespace

// Signals hold what the user has done so far; the rows, sections and counts are worked out from
// them and from the items on each render.
Node FilePicker(const FilePickerProps& props) {
    auto items = desktop_kit::ui::library::use_library();
    auto search = use_signal(std::string());
    auto selected = use_signal(Paths{});
    auto hovered = use_signal<std::optional<fs::path>>(std::nullopt);
    auto drag_over = use_signal(false);
    auto error = use_signal<std::optional<std::string>>(std::nullopt);
    const auto& want = props.want;
    const OnPick on_pick = props.on_pick;
    const auto on_close = props.on_close;

    // Made on the first render and kept, so later renders pass the same callback on. Both the drop
    // handler and the foot's file input use it.
    auto take_in = use_once([=] {
        return Callback<void(std::vector<fs::path>)>([=](std::vector<fs::path> paths) {
            // No files means nothing to do, and the picker stays open.
            if (paths.empty()) return;
            // Adding reads the whole library to find the files it holds already.
            spawn([=]() -> Task {
                auto job = [paths] { return kit::add_files(paths); };
                auto added = co_await blocking(job);
                // A failed add doesn't cancel the choice: the paths are handed over all the same.
                // The reload comes before on_pick because the caller removes the picker in
                // response to that call.
                if (!added) error.set("Chosen, but not kept in the library: " + added.error().text);
                desktop_kit::ui::library::reload(items);
                on_pick(paths);
            });
        });
    });
    auto add = use_once([=] {
        return Callback<void()>([=] {
            // Read at the time of the click. As this callback is made once, a captured copy of the
            // set would stay as it was on the first render. The paths go out in the set's order,
            // not in the order of the clicks.
            const auto& set = selected.peek();
            on_pick(std::vector<fs::path>(set.begin(), set.end()));
        });
    });

    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 gives a negative count, which would turn into a huge number when
    // made unsigned, so it becomes 0.
    const uint64_t seconds = now.count() > 0 ? static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count()) : 0;
    // Kept apart from the searched list below, to tell a library with nothing suitable from a
    // search that finds nothing.
    const auto all = kit::pick::candidates(items.read(), want, seconds);
    const std::string& query = search.read();
    std::vector<Candidate> shown;
    for (const Candidate& c : all)
        if (c.matches(query)) shown.push_back(c);

    // Suggestions appear only without a search and with at least seven files, which also keeps the
    // index below in range. The section takes the first entries by this count, so it relies on
    // candidates with a reason coming first. With nine files and reasons on the first three, three
    // are suggested and six are grouped by app.
    size_t suggested = 0;
    if (base::text::trim(query).empty() && shown.size() >= 7)
        for (size_t i = 0; i < 4; ++i)
            if (shown[i].reason) ++suggested;

    const Paths& chosen = selected.read();
    // Captures by reference, which is fine because it is called only during this render. The path
    // serves as the row's key.
    auto row = [&](const Candidate& c) {
        return component(PickRow, {c, chosen.contains(c.path), want.many, selected, hovered, error, on_pick},
                         c.path.native());
    };
    std::vector<Node> list;
    if (suggested > 0) {
        list.push_back(h3(cls("kit-pick-section"), "Suggested"));
        for (size_t i = 0; i < suggested; ++i) list.push_back(row(shown[i]));
    }
    // A vector and not a map, so groups stand in the order their first file appears: files from A,
    // B, A give A with two and B with one. The pointers lead into shown, which must not change
    // until the rows are built.
    std::vector<std::pair<std::string, std::vector<const Candidate*>>> groups;
    for (size_t i = suggested; i < shown.size(); ++i) {
        const std::string name = display_name(shown[i].app);
        auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& e) { return e.first == name; });
        // The search ended without a match, so the iterator is pointed at the new group before the
        // file is added to it.
        if (g == groups.end()) g = groups.insert(groups.end(), {name, {}});
        g->second.push_back(&shown[i]);
    }
    for (const auto& [name, members] : groups) {
        list.push_back(h3(cls("kit-pick-section"), name));
        for (const Candidate* c : members) list.push_back(row(*c));
    }
    // The library text waits until loading is over and comes before the search text, since without
    // candidates there are no matches either.
    if (all.empty() && !items.loading.read())
        list.push_back(div(cls("kit-pick-empty"), p("Nothing in the library fits yet."),
                           p("What Quillora, Dunmire and Fennoway make shows here on its own. Drop a file here or choose "
                             "one from the disk below.")));
    else if (shown.empty())
        list.push_back(p(cls("kit-pick-empty"), "Nothing matches “" + query + "”."));

    const bool many = want.many;
    // The file Enter picks, which is also the top row of the list. It is empty when the search
    // matches nothing, and Enter then does nothing.
    const std::optional<fs::path> first = shown.empty() ? std::nullopt : std::optional(shown.front().path);
    // A click on the backdrop closes the picker. The window lies inside the backdrop, so it stops
    // its own clicks from getting there.
    return fragment_of(
        style(desktop_kit::ui::library::stylesheet()), style(stylesheet()),
        div(cls("kit-pick-backdrop"), on_click([=] { on_close(); }),
            div(cls(drag_over.read() ? "kit-pick-window kit-drop-over" : "kit-pick-window"), attr("role", "dialog"),
                attr("aria-modal", "true"),
                prevent_default("dragover"), prevent_default("drop"),
                on_click([](Event& e) { e.stop_propagation(); }),
                on_keydown([=](Event& e) {
                    // Keeps keys typed in the picker from reaching handlers further out on the
                    // page.
                    e.stop_propagation();
                    // Enter picks only with single choice; with several, the foot's button is what
                    // hands over the set.
                    if (e.key == "Enter" && !many && first) on_pick({*first});
                    else if (e.key == "Escape") on_close();
                }),
                on_dragover([=] { drag_over.set(true); }), on_dragleave([=] { drag_over.set(false); }),
                on_drop([=](Event& e) {
                    // No dragleave follows a drop, so the highlight is cleared by hand.
                    drag_over.set(false);
                    take_in(std::vector<fs::path>(e.files.begin(), e.files.end()));
                }),
                div(cls("kit-pick-head"), h2(want.title),
                    button(cls("kit-pick-close"), title("Close (Esc)"), "×", on_click([=] { on_close(); }))),
                input(cls("kit-lib-search"), type("search"), attr("placeholder", "Search by name, tag or app…"), value(query),
                      on_input([=](Event& e) { search.set(e.value); }), on_mounted([](Mounted m) { m.focus(); })),
                error.read() ? p(cls("kit-lib-error"), *error.read()) : Node{},
                div(cls("kit-pick-list"), on_mouseleave([=] { hovered.set(std::nullopt); }), std::move(list)),
                component(PickFoot, {hovered, want.accept(), want.title, many, chosen.size(), take_in, add}))));
}

}  // namespace desktop_kit::ui::picker
