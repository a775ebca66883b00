/*
 * Draws the noise checkbox and, below it, either a strength slider, a hint that there is no sound,
 * or nothing. One optional, `denoise`, holds both the switch and the strength.
 */
#include "app/editor/panels/noise_panel.h"

#include "app/editor/model/music_edits.h"
#include "app/editor/panels/slider.h"

namespace quillora::editor::panels {

using namespace ui;

std::string strength_name(float strength) {
    // On the slider's steps of 0.05, 0.30 is the last "Light", 0.35 to 0.65 are "Medium" and 0.70
    // starts "Strong".
    if (strength < 0.34f) return "Light";
    if (strength < 0.67f) return "Medium";
    return "Strong";
}

Node NoisePanel(const NoisePanelProps& props) {
    const Doc doc = props.doc;
    // Captures `doc` and no drawn value, so one callback can serve later draws without going
    // stale.
    const auto& strength = use_once([doc] { return Callback<void(double)>([doc](double v) { music::denoise_level(doc, v); }); });
    const Project& project = doc.project.read();
    const bool silent = std::holds_alternative<measure_state::NoSound>(props.measure.read());

    Node rest;
    // Tested before `denoise`, so a stored strength gets no slider when there is nothing to hear.
    if (silent) {
        rest = p(cls("hint"), "This recording has no sound, so there's no noise to take out.");
    } else if (project.denoise) {
        rest = div(component(Slider, {doc, "Strength", *project.denoise, 0, 1, 0.05, strength_name(*project.denoise), strength}),
                   p(cls("hint"),
                     "Takes the steady hum, hiss or fan out of your voice, not the music. It applies when you export: "
                     "the preview plays the sound as recorded."));
    }
    return div(cls("noise"), h2("Background noise"),
               label(cls("check"),
                     input(type("checkbox"), checked(project.denoise.has_value()), disabled(silent),
                           on_change([doc](Event& e) { music::set_denoise(doc, e.checked); })),
                     "Reduce background noise"),
               std::move(rest));
}

}  // namespace quillora::editor::panels
