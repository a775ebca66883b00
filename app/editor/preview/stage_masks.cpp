#include "app/editor/preview/stage_masks.h"

#include <cmath>
#include <string>

namespace quillora::editor {

using namespace ui;
using quillora_core::mask::Cover;

namespace {

std::string percent(float fraction) { return number(static_cast<double>(fraction * 100.0f)) + "%"; }

Node box(const quillora_core::mask::Mask& m, size_t i, bool selected) {
    std::vector<Node> grips;
    for (const char* g : {"nw", "ne", "sw", "se"}) grips.push_back(span(cls(std::string("grip ") + g), data("grip", g)));
    // Keyed by its place in the list: a box keeps its page element (and a blurred area its
    // picture) while the stretch moves on around it.
    return div(key(std::to_string(i)),
               cls(std::string("mask ") + (m.cover == Cover::Blur ? "blur" : "solid") + (selected ? " selected" : "")),
               data("index", std::to_string(i)), data("from", number(m.start - shown_early)),
               data("until", number(m.end + shown_early)),
               inline_style("left:" + percent(m.x) + ";top:" + percent(m.y) + ";width:" + percent(m.w) +
                            ";height:" + percent(m.h)),
               grips);
}

}  // namespace

StageWindow stage_window(double t) {
    const double step = std::isfinite(t) ? std::floor(t / stage_step) * stage_step : 0;
    return {step - stage_reach, step + stage_step + stage_reach};
}

std::vector<Node> stage_masks(const std::vector<quillora_core::mask::Mask>& masks, std::optional<size_t> selected,
                              StageWindow window) {
    std::vector<Node> out;
    for (size_t i = 0; i < masks.size(); ++i) {
        const auto& m = masks[i];
        // A span that can't be told (not a number) is drawn rather than left out.
        const bool outside = m.end + shown_early < window.from || m.start - shown_early > window.until;
        if (selected == i || !outside) out.push_back(box(m, i, selected == i));
    }
    return out;
}

Node StageMasks(const StageMasksProps& props) {
    return div(id("tw-masks"), cls("masks"),
               stage_masks(props.doc.project.read().masks, props.selected.read(), props.window.read()));
}

}  // namespace quillora::editor
