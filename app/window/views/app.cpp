/*
 * Builds the window's root component and connects the parts that share its state. App() sets up
 * the recorder, the signals and the callbacks, bundles the signals into one WindowState and hands
 * it to the take list, the leftovers, the controls and the recording flow, so a change made by one
 * is seen by the others. Tray, hot key and quit events are posted to the UI before they reach the
 * controls; the menu and quit events pass through slots that are filled once the controls exist.
 * The end of App() reads the signals and lays out header, toolbar, sidebar and main pane.
 */
#include "app/window/views/app.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <system_error>

#include "app/editor/editor.h"
#include "app/mcp/dialog/dialog.h"
#include "app/shell/settings.h"
#include "app/shell/takes.h"
#include "app/window/old_app.h"
#include "app/window/views/background.h"
#include "app/window/views/banner.h"
#include "app/window/views/controls.h"
#include "app/window/views/countdown.h"
#include "app/window/views/delete_dialog.h"
#include "app/window/views/leftovers.h"
#include "app/window/views/recording.h"
#include "app/window/views/sidebar.h"
#include "app/window/views/takes_list.h"
#include "app/window/views/tray.h"
#include "app/window/views/window_state.h"
#include "capture/recorder.h"
#include "desktop_kit/services/region.h"
#include "desktop_kit/ui/banners.h"
#include "desktop_kit/ui/closed_regions.h"
#include "desktop_kit/ui/header.h"
#include "desktop_kit/ui/library/library.h"
#include "desktop_kit/ui/settings.h"
#include "desktop_kit/ui/theme.h"

namespace quillora::views {

// `extern` is needed: the pointer itself is const, and a const object at namespace scope has
// internal linkage by default.
extern const char* const stylesheet_text;
const char* stylesheet() { return stylesheet_text; }

using namespace ui;
namespace fs = std::filesystem;
namespace kit = desktop_kit::ui;
using settings::Settings;

namespace {

using Drag = std::optional<std::pair<double, double>>;  // pointer x at the start, width then

// A hand-off path that is relative or holds U+0000 would name another folder than the one
// checked here; such a path counts as missing.
bool existing_folder(const std::string& path) {
    // The system's calls read a path up to its first U+0000, so "/takes/a\0b" would be checked as
    // "/takes/a".
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    fs::path p(path);
    if (!p.is_absolute()) return false;
    // With an error code, a path that can't be examined counts as missing instead of throwing in
    // an event handler.
    std::error_code ec;
    return fs::is_directory(p, ec);
}

double start_width(const Settings& s) {
    // The finite test has to come before the clamp: comparisons with NaN are false, so std::clamp
    // would let it through. A missing width gets the default, which is clamped as well.
    double w = s.sidebar_width && std::isfinite(*s.sidebar_width) ? *s.sidebar_width : sidebar_default;
    return std::clamp(w, sidebar_min, sidebar_max);
}

Node region_row(Signal<Settings> settings, Signal<std::vector<std::string>> closed) {
    std::vector<Node> buttons;
    auto chosen = settings.read().ai_region;
    const auto& shut = closed.read();
    for (auto region : {settings::AiRegion::Europe, settings::AiRegion::China, settings::AiRegion::Usa}) {
        std::string id(settings::region_id(region));
        // May be null for an id the kit doesn't list; the id itself then stands in for the name.
        const auto* found = desktop_kit::region::find(id);
        std::string name = found ? std::string(found->name) : id;
        bool is_closed = std::find(shut.begin(), shut.end(), id) != shut.end();
        buttons.push_back(button(region == chosen ? cls("kit-on") : std::optional<Attr>{}, disabled(is_closed),
                                 title(is_closed ? "Coming soon" : "Transcribe and name chapters in " + name + "."),
                                 on_click([=] {
                                     {
                                         // The inner block ends the write handle before save()
                                         // reads the settings again through peek().
                                         auto s = settings.write();
                                         s->ai_region = region;
                                     }
                                     (void)settings.peek().save();
                                 }),
                                 name));
    }
    return div(cls("kit-set-general"),
               div(cls("kit-set-row"), span(cls("kit-set-label"), "AI region"), div(cls("kit-set-seg"), buttons)));
}

}  // namespace

// The numbers beside the hooks follow the order of their calls. None of them stands inside a
// condition, and a new one shouldn't either, so that each render meets them in the same order.
Node App() {
    auto calls = use_context<platform::Calls>();
    auto& services = use_once([] {
        // An outer context can supply its own services; without one the system's are used. The
        // lookup is untyped, so the cast has to name the same type as the typeid. The services are
        // copied once, and a later change of the context has no effect here.
        const void* given = ui::detail::find_context(typeid(recording::Services));
        return given ? *static_cast<const recording::Services*>(given) : recording::system_services();
    });
    // Spawned once with the engine from the services, so it has to come after them; later renders
    // reuse the same recorder.
    auto& recorder = use_once([&] { return quillora_capture::Recorder::spawn(services.engine); });  // 1
    auto theme = kit::theme::use_theme();                                                 // 2
    // A platform call may be empty, so it is tested before use, here and in the handlers below.
    use_effect([calls] {                                                                  // 3
        if (calls.set_title) calls.set_title(window_title);
    });
    // Shared through the context: the header's callback sets the flag, and the dialog, which gets
    // no props, finds it there.
    auto mcp_flag = use_signal(false);                                                    // 4
    provide_context(mcp::dialog::McpOpen{mcp_flag});
    auto settings_open = use_signal(false);                                               // 5
    auto closed = kit::flag::use_closed_regions();                                        // 6
    // Menu events come before the toggle exists; they go through this slot, set below.
    auto& menu_handler = use_once([] { return std::make_shared<std::function<void(const std::string&)>>(); });
    // The argument says which click asked to quit: the tray menu passes its own, a quit signal
    // passes none.
    auto& quit_handler = use_once(
        [] { return std::make_shared<std::function<void(std::optional<quillora_capture::StopClick>)>>(); });
    // The tray is made before the controls, so its callbacks can't hold them. They post a step
    // that looks into the slot when it runs: a handler filled in later is still found, and an
    // empty slot is skipped.
    auto& tray = use_once([&] {                                                           // 7
        auto post = ui::poster();
        auto handler = menu_handler;
        auto quit = quit_handler;
        return std::make_shared<tray::Tray>(tray::Tray::create(
            calls,
            [post, handler](const std::string& id) {
                post.post([handler, id] {
                    if (*handler) (*handler)(id);
                });
            },
            [post, calls] { post.post([calls] { background::reopen(calls); }); },
            [post, quit] {
                // Posted and not called directly, so that the handler runs in a UI turn of its
                // own.
                post.post([quit] {
                    if (*quit) (*quit)(quillora_capture::StopClick::TrayMenu);
                });
            }));
    });
    auto old_app = use_signal<std::optional<fs::path>>(std::nullopt);                     // 8
    auto old_app_error = use_signal<std::optional<std::string>>(std::nullopt);            // 9
    auto status = use_signal<Status>(status::Idle{});                                     // 10
    auto notice = use_signal<std::optional<std::string>>(std::nullopt);                   // 11
    // Filled by the first reading, on the blocking pool; the newest take is selected then.
    auto takes = use_signal([] { return std::vector<takes::Entry>{}; });                  // 12
    auto selected = use_signal<std::optional<fs::path>>(std::nullopt);                    // 13
    auto view = use_signal(View::Takes);                                                  // 14
    auto library_items = kit::library::use_library();                                     // 15
    // One callback for the library, the calendar and the library sync, made once so that they get
    // the same one on each render.
    auto& open_take = use_once([&] {
        return Callback<void(std::string)>([=](std::string path) {
            if (!existing_folder(path)) {
                // Returns before anything is changed: the selected take and the current view stay
                // as they were.
                notice.set(path + " isn't there any more.");
                return;
            }
            // The request can come from the Library or Calendar tab, so the view is switched too;
            // a selection alone would stay hidden behind them.
            selected.set(fs::path(path));
            view.set(View::Takes);
            if (calls.show) calls.show();
            if (calls.focus) calls.focus();
        });
    });
    background::use_library_sync(open_take);                                              // 16
    auto compacting = use_signal([] { return std::set<fs::path>{}; });                    // 17
    auto work_note = use_signal<std::optional<std::string>>(std::nullopt);                // 18
    auto to_delete = use_signal<std::optional<fs::path>>(std::nullopt);                   // 19
    auto sidebar_open = use_signal(true);                                                 // 20
    auto drag = use_signal<Drag>(std::nullopt);                                           // 21
    auto& compacted = use_once([] { return recording::CompactionResults{}; });           // 22
    // Loaded from disk once; after that this signal is the copy that handlers change and then
    // save. It is put in the context for the components below.
    auto settings = use_signal([] { return Settings::load(); });                          // 23
    provide_context(settings);
    auto remote = use_signal([] { return remote::Remote{}; });                            // 24
    // use_once serves here for its effect at the first render; the returned true is just a value
    // for it to keep. The search is skipped when the person chose to keep the old app.
    use_once([&] {                                                                        // 25
        if (!settings.peek().keep_old_app) old_app.set(old_app::find());
        return true;
    });
    auto windows = use_signal([] { return std::vector<quillora_capture::WindowInfo>{}; });  // 26
    auto chosen_window = use_signal<std::optional<uint32_t>>(std::nullopt);               // 27
    // The open windows are listed at the start just when the saved source is a window; for a
    // screen or an area the list stays empty here.
    use_once([&] {                                                                        // 28
        if (settings.peek().source == settings::SourceKind::Window)
            recording::refresh_windows(chosen_window, windows, services.windows);
        return true;
    });
    // One channel for both ends: it goes to the controls and to the recording flow below, which
    // have to hold the same one.
    auto& areas = use_once([] { return controls::AreaChannel{}; });                      // 29
    auto choosing_area = use_signal(false);                                               // 30
    auto recording_dir = use_signal<std::optional<fs::path>>(std::nullopt);               // 31
    auto stop_note = use_signal<std::optional<std::string>>(std::nullopt);                // 32
    auto quitting = use_signal(false);                                                    // 33
    // Starts as true, so until it is cleared the main pane stays blank instead of telling a person
    // with takes to record something.
    auto takes_loading = use_signal(true);                                                // 34
    auto take_notes = use_signal([] { return TakeNotes{}; });                              // 35
    // Shared by pointer, so the copies of WindowState captured in callbacks work on the same
    // readings.
    auto& readings = use_once([&] {                                                       // 36
        return std::make_shared<TakesReadings>(TakesReadings{services.list_takes});
    });
    auto reveal_failure = use_signal<std::optional<std::string>>(std::nullopt);

    // Filled by position, so the order has to match the struct's fields. Some share a type, such
    // as notice and work_note, or quitting and takes_loading, and swapping those would still
    // compile. Callbacks capture this struct by value; its signals are handles, so each copy
    // reaches the same values.
    WindowState state{status,        notice,   takes,         selected,     compacting,
                      work_note,     remote,   settings,      recording_dir, stop_note,
                      choosing_area, windows,  chosen_window, quitting,     takes_loading,
                      readings,      take_notes, reveal_failure};
    // Needs the complete WindowState, so it comes after it. The selection runs as the reading's
    // callback, because the list is still empty at this point.
    use_once([&] {                                                                        // 37
        takes_list::reread(state, [state] { takes_list::select_newest_if_none(state); });
        return true;
    });
    leftovers::use_leftovers(state);
    // Lets the editor report a text about a take without knowing the window's state; the text is
    // passed on to the leftovers.
    provide_context(editor::TakeTold{[state](const fs::path& take, const std::string& text) { leftovers::tell(state, take, text); }});
    // An outer context can ask to be handed the window's state, once, at the first render. Without
    // a probe nothing happens.
    use_once([&] {
        if (const auto* probe = static_cast<const StateProbe*>(ui::detail::find_context(typeid(StateProbe))))
            if (probe->seen) probe->seen(state);
        return true;
    });
    // Comes after the state, the recorder and the area channel it is given, and before the slots,
    // the hot key and the recording flow that use its callbacks.
    auto controls = controls::use_controls({recorder, state, calls, areas, services.open_picker});  // 38–40
    // Fills the two slots made above. This happens once, so the handlers keep the controls of the
    // first render, and whatever those callbacks capture has to stay valid for later renders.
    use_once([&] {                                                                        // 41
        *menu_handler = [controls, calls, tray = tray](const std::string& id) {
            // The id comes as text from the tray and is compared with the ids of its own items; an
            // id that matches neither is ignored.
            if (id == tray->record.id) {
                controls.toggle(quillora_capture::StopClick::TrayMenu);
            } else if (id == tray->show.id) {
                if (calls.show) calls.show();
                if (calls.focus) calls.focus();
            }
        };
        *quit_handler = controls.quit;
        // A signal to quit takes the same path as the tray's quit item, but without a click to
        // name.
        if (calls.on_quit_signals) {
            auto post = ui::poster();
            auto quit = quit_handler;
            calls.on_quit_signals([post, quit] {
                post.post([quit] {
                    if (*quit) (*quit)(std::nullopt);
                });
            });
        }
        return true;
    });
    background::use_show_requests(calls);                                                 // 42
    // A failed registration doesn't stop the window: the error is kept in the result, and the
    // sidebar is told that there is no hot key. On success the kept pointer holds the HotKey alive
    // together with the component.
    auto& hot_key = use_once([&] {                                                        // 43
        auto post = ui::poster();
        auto toggle = controls.toggle;
        using Registered = base::Result<std::shared_ptr<platform::HotKey>>;
        if (!calls.hot_key) return Registered(base::fail("No hot key here."));
        return calls.hot_key([post, toggle] { post.post([toggle] { toggle(std::nullopt); }); });
    });
    // Comes last of the hooks because it ties together what they made: recorder, tray, area
    // channel, state and controls.
    recording::use_recording({recorder, tray, areas, compacted, state, controls, calls, services});  // 44

    // The header's badge.
    std::string region_id(settings::region_id(settings.read().ai_region));
    // Null for an id the kit doesn't know, in which case the badge shows a fixed name.
    const auto* region = desktop_kit::region::find(region_id);
    auto badge = component(kit::header::ModelBadge,
                           kit::header::ModelBadgeProps{region ? std::string(region->name) : "zuro", region_id,
                                                        "where zuro transcribes and names chapters \u2014 click to change it",
                                                        Callback<void()>([=] { settings_open.set(true); })});

    std::vector<Node> tabs;
    // Each handler captures its own copy of v, so a click sets the view of its own tab and not the
    // loop's last one.
    for (View v : views_in_order)
        tabs.push_back(button(cls(view.read() == v ? "kit-tab kit-on" : "kit-tab"), on_click([=] { view.set(v); }),
                              std::string(label(v))));
    // A reference into the signal's value; the button and the countdown below are both built from
    // this one reading, so they agree.
    const Status& now = status.read();
    bool saving = std::holds_alternative<status::Saving>(now);
    auto record = button(cls(pulsing(now) ? "kit-btn kit-record kit-on" : "kit-btn kit-record"), disabled(saving),
                         on_click([toggle = controls.toggle] { toggle(quillora_capture::StopClick::WindowButton); }),
                         span(cls("kit-record-dot")),
                         std::string(record_label(now)));
    const auto* counting = std::get_if<status::Countdown>(&now);
    // Keyed by its end, so another countdown starts afresh. Alone in a fragment, so that the
    // unkeyed record button beside it keeps its own page node as the countdown comes and goes.
    Node countdown = fragment_of(counting ? component(Countdown, CountdownProps{counting->ends},
                                                      std::to_string(counting->ends.time_since_epoch().count()))
                                          : Node{});

    // Stays an empty node in the Takes view while no take is selected and the list is still
    // loading.
    Node main_area;
    switch (view.read()) {
        case View::Library:
            main_area = div(cls("shared-pane"),
                            component(kit::library::LibraryView, {"quillora", library_items, open_take}));
            break;
        case View::Calendar:
            main_area = div(cls("shared-pane"),
                            component(kit::library::PipelineCalendar, {"quillora", library_items, open_take}));
            break;
        case View::Takes:
            // The folder is also the component's key, so selecting another take builds a new
            // editor instead of carrying over the state of the one before.
            if (const auto& folder = selected.read()) {
                // Not built again when the take's compaction ends: the compacted file taking the
                // recording's place changes nothing the person sees (the stage keeps playing the
                // recording it opened, which the media server holds), and the undo steps stay.
                main_area = component(editor::Editor, editor::EditorProps{*folder}, folder->string());
            } else if (!takes_loading.read()) {
                main_area = p(cls("empty pad"), "Record something to start editing.");
            }
            break;
    }

    // Open shows the resizer, closed shows the rail with its button. An empty node fills the place
    // of the other, so the list of children keeps its length.
    bool open = sidebar_open.read();
    const Drag& dragging = drag.read();
    Node rail = open ? Node{}
                     : nav(cls("rail"), button(cls("panel-toggle"), title("Show recordings"),
                                               on_click([=] { sidebar_open.set(true); }), "\u203A"));
    Node resizer = !open ? Node{}
                         : div(cls("sidebar-resizer"), title("Drag to resize \u00B7 double-click for the default width"),
                               prevent_default("mousedown"), on_mousedown([=](Event& e) {
                                   // Keeps the pointer and the width as they were when the button
                                   // went down. The moves below are measured from these, so
                                   // neither clamping nor rounding adds up over a drag.
                                   drag.set(std::pair{e.client_x, start_width(settings.peek())});
                               }),
                               on_dblclick([=] {
                                   {
                                       // Removes the stored width instead of writing the default
                                       // into it, so start_width() falls back to sidebar_default.
                                       auto s = settings.write();
                                       s->sidebar_width.reset();
                                   }
                                   (void)settings.peek().save();
                               }));
    // Present just during a drag. The moves and the release are handled here and not on the
    // resizer, which the pointer leaves as soon as it runs ahead.
    Node sheet = !dragging ? Node{}
                           : div(cls("resize-sheet"), on_mousemove([=](Event& e) {
                                     const Drag& d = drag.peek();
                                     // A move can still arrive after the release has cleared the
                                     // drag; it has no start to measure from and is dropped.
                                     if (!d) return;
                                     // Pressed at x 300 with a width of 240, a pointer at 350
                                     // gives 240 + (350 - 300) = 290, which is then held between
                                     // the two limits.
                                     double w = std::clamp(d->second + (e.client_x - d->first), sidebar_min, sidebar_max);
                                     // Changes the setting in memory, so the sidebar follows the
                                     // pointer; the file is written once, on release, and not for
                                     // each move.
                                     auto s = settings.write();
                                     s->sidebar_width = w;
                                 }),
                                 on_mouseup([=] {
                                     // Clearing the drag takes the sheet away; the width reached
                                     // by the last move is what gets saved.
                                     drag.set(std::nullopt);
                                     (void)settings.peek().save();
                                 }));
    // Made once, so the dialog renders again only for another take.
    auto& answers = use_once([&] {
        // The window's own call is preferred, with the platform's as the fallback, so
        // delete_take() gets a function in either case.
        auto trash = calls.trash ? calls.trash : platform::trash;
        return std::pair{Callback<void()>([=] { to_delete.set(std::nullopt); }),
                         Callback<void(fs::path)>([=](fs::path folder) { delete_take(state, to_delete, trash, folder); })};
    });
    // Set while the person is being asked about a folder; the dialog is shown for as long as it
    // holds one, and its first callback clears it.
    const auto& deleting = to_delete.read();
    // Alone in a fragment: a keyed dialog in the place of an unkeyed one would have the runtime
    // match the unkeyed nodes after it (the editor) by their order, and build the editor again.
    Node dialog = fragment_of(!deleting ? Node{}
                                        : component(DeleteDialog, DeleteDialogProps{*deleting, answers.first, answers.second},
                                                    deleting->string()));

    // The hot key may hold an error and the tray icon may be null, so the sidebar gets two plain
    // flags instead of the objects.
    return fragment_of(
        style(stylesheet()),
        component(kit::header::Header,
                  kit::header::HeaderProps{std::nullopt, Callback<void()>([=] { settings_open.set(true); }),
                                           Callback<void()>([=] { mcp_flag.set(true); }), badge,
                                           Callback<void(std::string)>([=](std::string why) { notice.set(why); })}),
        component(kit::header::Toolbar,
                  kit::header::ToolbarProps{fragment_of(div(cls("kit-tabs"), tabs), span(cls("kit-spacer")), countdown, record)}),
        settings_open.read()
            ? component(kit::settings::SettingsWindow,
                        kit::settings::SettingsWindowProps{theme, Callback<void()>([=] { settings_open.set(false); }),
                                                           region_row(settings, closed)})
            : Node{},
        component(kit::banners::Banners,
                  kit::banners::BannersProps{banner::old_app_banner(old_app, old_app_error, settings, calls),
                                             std::nullopt, std::nullopt, false}),
        div(cls("app"), rail,
            sidebar::sidebar(state, sidebar_open, view, to_delete, hot_key.has_value(), tray->icon != nullptr), resizer, sheet,
            component(mcp::dialog::McpDialog), dialog, ui::main(cls("main"), main_area)));
}

}  // namespace quillora::views
