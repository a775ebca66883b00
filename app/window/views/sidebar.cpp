#include "app/window/views/sidebar.h"

#include <cmath>

namespace quillora::views::sidebar {

using namespace ui;

Node sidebar(const WindowState& state, Signal<bool> sidebar_open, Signal<View> view,
             Signal<std::optional<std::filesystem::path>>, bool hot_key) {
    const auto& settings = state.settings.read();
    double width = settings.sidebar_width && std::isfinite(*settings.sidebar_width) ? *settings.sidebar_width : 260;
    std::vector<Node> rows;
    const auto& selected = state.selected.read();
    for (const auto& take : state.takes.read()) {
        bool on = selected && *selected == take.dir;
        auto dir = take.dir;
        rows.push_back(div(key(take.dir.string()), cls(on ? "take on" : "take"),
                           on_click([=] {
                               state.selected.set(dir);
                               view.set(View::Takes);
                           }),
                           span(cls("take-name"), take.name)));
    }
    const auto& notice = state.notice.read();
    const auto& stop_note = state.stop_note.read();
    const auto& work_note = state.work_note.read();
    return aside(cls("sidebar"), hidden(!sidebar_open.read()), inline_style("width: " + number(width) + "px"),
                 div(cls("sidebar-head"), h2("Takes"),
                     button(cls("panel-toggle"), title("Hide recordings"), on_click([=] { sidebar_open.set(false); }),
                            "\u2039")),
                 notice ? p(cls("error"), *notice) : Node{}, stop_note ? p(cls("error"), *stop_note) : Node{},
                 work_note ? p(cls("hint"), *work_note) : Node{},
                 p(cls("hint"), hot_key ? "Press Super+Shift+2 or Record to start a recording."
                                        : "Press Record to start a recording."),
                 div(cls("takes"), rows));
}

}  // namespace quillora::views::sidebar
