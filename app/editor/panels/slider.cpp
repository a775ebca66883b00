/*
 * Builds a labelled range input and sends its two events apart: input passes the new text towards
 * `oninput`, change settles the document.
 */
#include "app/editor/panels/slider.h"

#include "app/editor/panels/slider_handlers.h"

namespace quillora::editor::panels {

using namespace ui;

Node Slider(const SliderProps& props) {
    // Copied for the handlers, which run after this call has returned.
    const auto oninput = props.oninput;
    const Doc doc = props.doc;
    return label(cls("field"), span(cls("row"), span(props.label), span(cls("value"), props.show)),
                 input(type("range"), min(props.min), max(props.max), step(props.step), value(props.value),
                       on_input([oninput](Event& e) { slider_input(e.value, oninput); }),
                       on_change([doc] { slider_change(doc); })));
}

}  // namespace quillora::editor::panels
