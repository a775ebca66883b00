#include "app/editor/panels/zoom_panel.h"

#include <string>

#include "app/editor/model/item_edits.h"
#include "app/editor/panels/panel_numbers.h"
#include "app/editor/panels/slider.h"

namespace quillora::editor::panels {

using namespace ui;

Node ZoomPanel(const ZoomPanelProps& props) {
    const Doc doc = props.doc;
    const auto selection = props.selection;
    const size_t i = props.index;
    const Project& project = doc.project.read();
    // The screen shows the panel only for an existing zoom; a render racing an outside change
    // draws nothing rather than read past the list.
    if (i >= project.zooms.size()) return div(cls("zoom-panel"));
    const auto z = project.zooms[i];
    const double duration = project.duration;

    // Each slider that moves one end carries the other as drawn now; every live edit draws the
    // panel again, so during a drag it is always the current one.
    const Callback<void(double)> start([doc, i, end = z.end](double v) { items::zoom_start(doc, i, v, end); });
    const Callback<void(double)> end([doc, i, start = z.start](double v) { items::zoom_end(doc, i, start, v); });
    const Callback<void(double)> scale([doc, i](double v) { items::zoom_scale(doc, i, v); });
    const Callback<void(double)> x([doc, i](double v) { items::zoom_x(doc, i, v); });
    const Callback<void(double)> y([doc, i](double v) { items::zoom_y(doc, i, v); });

    return div(cls("zoom-panel"), h2("Zoom " + std::to_string(i + 1)),
               div(component(Slider, {doc, "Start", z.start, 0, duration, 0.05, seconds_text(z.start), start}),
                   component(Slider, {doc, "End", z.end, 0, duration, 0.05, seconds_text(z.end), end}),
                   component(Slider, {doc, "Zoom", z.scale, 1.1, 4, 0.1, factor_text(z.scale), scale}),
                   component(Slider, {doc, "Focus left\u2013right", z.x, 0, 1, 0.01, percent_text(z.x), x}),
                   component(Slider, {doc, "Focus top\u2013bottom", z.y, 0, 1, 0.01, percent_text(z.y), y})),
               div(cls("buttons"), button(on_click([s = z.start] { items::go_to_start(s); }), "Go to start"),
                   button(cls("danger"), on_click([doc, selection, i] { items::delete_zoom(doc, selection, i); }),
                          "Delete"),
                   button(on_click([selection] { items::done(selection); }), "Done")));
}

}  // namespace quillora::editor::panels
