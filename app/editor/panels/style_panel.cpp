/*
 * Draws the controls for the take's look, reading them from the project's `style` and sending
 * changes through the functions of the `style` namespace. Frame buttons and background swatches
 * are built from lists there, each marked on when it matches the current style, and a last swatch
 * takes a picture file. Sliders and checkboxes follow. The one piece of state kept here is whether
 * a picture is being copied, which changes how that last swatch looks and blocks its input.
 */
#include "app/editor/panels/style_panel.h"

#include <cstdio>

#include "app/editor/model/style_edits.h"
#include "app/editor/panels/css_background.h"
#include "app/editor/panels/panel_numbers.h"
#include "app/editor/panels/slider.h"

namespace quillora::editor::panels {

using namespace ui;
namespace pr = quillora_core::project;

namespace {

constexpr const char* hint_text =
    "Click a zoom or a song on the timeline to edit it. Z adds a zoom at the playhead, H hides part of the screen "
    "from there, S splits there and [ or ] trims before or after it, M stops or starts the music there; Space "
    "plays; \u2190/\u2192 step.";

// Grouped so that a single `use_once` can hold all four.
struct SliderInputs {
    Callback<void(double)> padding, corners, cursor_size, smoothing;
};

// `set` gets the box's new state from the event, not the opposite of `on`, so an outdated draw
// can't flip the setting the wrong way.
Node check_box(const char* text, bool on, std::function<void(bool)> set) {
    return label(cls("check"), input(type("checkbox"), checked(on), on_change([set](Event& e) { set(e.checked); })),
                 text);
}

}  // namespace

std::string padding_text(float padding) { return fixed(padding * 100.0f, 0) + "%"; }
std::string corners_text(float radius) { return fixed(radius * 100.0f, 1) + "%"; }
std::string cursor_size_text(float scale) { return fixed(scale, 1) + "\u00D7"; }
std::string smoothing_text(double seconds) { return fixed(seconds, 2) + " s"; }

Node StylePanel(const StylePanelProps& props) {
    const Doc doc = props.doc;
    auto copying_picture = use_signal(false);
    // These capture only `doc`, never a value from the style, so they stay right from one draw to
    // the next. A callback that needed another current value would have to be built at each draw
    // instead.
    const auto& inputs = use_once([doc] {
        return SliderInputs{
            Callback<void(double)>([doc](double v) { style::padding(doc, v); }),
            Callback<void(double)>([doc](double v) { style::corners(doc, v); }),
            Callback<void(double)>([doc](double v) { style::cursor_size(doc, v); }),
            Callback<void(double)>([doc](double v) { style::cursor_smoothing(doc, v); }),
        };
    });
    // A reference into the project as read for this draw; the handlers below capture `doc` and
    // their own choice, not `s`.
    const pr::Style& s = doc.project.read().style;
    const std::filesystem::path folder = props.folder;

    std::vector<Node> shapes;
    for (const auto& shape : style::shapes) {
        // Copied out so that each button's handler keeps its own shape after the loop has moved
        // on.
        const auto aspect = shape.aspect;
        shapes.push_back(button(cls(style::shape_on(s, aspect) ? "on" : ""),
                                on_click([doc, aspect] { style::set_shape(doc, aspect); }), std::string(shape.text)));
    }

    std::vector<Node> swatches;
    // One list takes the gradients, then the plain colours, then the picture, and is shown in that
    // order.
    for (const auto& pair : style::gradients) {
        swatches.push_back(button(cls(style::gradient_on(s, pair) ? "swatch on" : "swatch"),
                                  inline_style("background: " + style::swatch_gradient(pair)),
                                  on_click([doc, pair] { style::set_gradient(doc, pair); })));
    }
    for (const auto colour : style::colors) {
        swatches.push_back(button(cls(style::color_on(s, colour) ? "swatch on" : "swatch"),
                                  inline_style("background: " + std::string(colour)),
                                  on_click([doc, colour] { style::set_color(doc, colour); })));
    }
    // Marked on by kind alone: whichever picture is set, this swatch stands for it, while a
    // gradient or colour swatch has to match its own value.
    const bool picture = std::holds_alternative<pr::Image>(s.background);
    // Read once, so the title, class, content and input below agree within a draw.
    const bool copying = copying_picture.read();
    // A label, so a click on it reaches the file input inside. Its content is an ellipsis while
    // copying, nothing over a picture already set, and a plus sign otherwise. Replacing a set
    // picture gives the class "swatch picture on busy", with the old picture still as its
    // background.
    swatches.push_back(label(
        title(copying ? "Copying the picture\u2026" : "A picture of your own (PNG or JPEG)"),
        cls(std::string(picture ? "swatch picture on" : "swatch picture") + (copying ? " busy" : "")),
        picture ? std::optional<Attr>(inline_style("background: " + css_background(s.background, props.picture_url)))
                : std::nullopt,
        copying ? text("\u2026") : picture ? Node{} : text("+"),
        input(type("file"), title("Choose a background picture"), accept("image/png,image/jpeg"), disabled(copying),
              on_change([doc, folder, copying_picture](Event& e) {
                  // The signal travels with the files, and the input is disabled while it reads
                  // true, so one copy has to end before another picture can be chosen.
                  style::choose_picture_in_background(doc, folder, e.files, copying_picture);
              }))));

    // Padding and corners are fractions shown as percentages: their sliders end at 0.2 and 0.06,
    // which read "20%" and "6.0%".
    return div(cls("style-panel"), h2("Style"),
               div(cls("field"), span("Frame"), div(cls("segmented"), shapes)),
               div(cls("field"), span("Background"), div(cls("swatches"), swatches)),
               div(component(Slider, {doc, "Padding", s.padding, 0, 0.2, 0.005, padding_text(s.padding), inputs.padding}),
                   component(Slider, {doc, "Corners", s.radius, 0, 0.06, 0.002, corners_text(s.radius), inputs.corners}),
                   component(Slider, {doc, "Cursor size", s.cursor_scale, 0.5, 3, 0.1, cursor_size_text(s.cursor_scale),
                                      inputs.cursor_size}),
                   component(Slider, {doc, "Cursor smoothing", s.cursor_smoothing, 0, 0.3, 0.01,
                                      smoothing_text(s.cursor_smoothing), inputs.smoothing})),
               check_box("Shadow", s.shadow, [doc](bool on) { style::set_shadow(doc, on); }),
               check_box("Ring on clicks", s.click_effect, [doc](bool on) { style::set_click_effect(doc, on); }),
               check_box("Hide the cursor when it rests", s.hide_idle_cursor,
                         [doc](bool on) { style::set_hide_idle_cursor(doc, on); }),
               p(cls("hint"), hint_text));
}

}  // namespace quillora::editor::panels
