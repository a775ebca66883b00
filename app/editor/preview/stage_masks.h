#pragma once
// The hidden areas over the video in the stage. The page is handed only the areas near the
// playhead (and the selected one, which stays in view at any time), so a take with an area on
// every frame keeps a few hundred boxes on the page instead of all of them; the player shows each
// while the time lies in its own span.
#include <cstddef>
#include <optional>
#include <vector>

#include "app/editor/model/doc.h"
#include "core/mask.h"
#include "ui/ui.h"

namespace quillora::editor {

// Seconds of recording time whose areas the page holds: a stretch that moves on in steps of
// `stage_step` as the playhead does, reaching `stage_reach` either side of its step, so the
// areas ahead are on the page a second or more before a playing video reaches them, even at 3×.
inline constexpr double stage_step = 2;
inline constexpr double stage_reach = 3;

struct StageWindow {
    double from = 0, until = 0;
    bool operator==(const StageWindow&) const = default;
};

// The stretch held while the playhead is at `t`: the same for every t of one step.
StageWindow stage_window(double t);

// The page shows an area from 0.2 s before its span to 0.2 s after it.
inline constexpr double shown_early = 0.2;

// The boxes, in document order, of the areas shown at some time of `window`, and of the selected
// one: each with its four grips, keyed by its index.
std::vector<ui::Node> stage_masks(const std::vector<quillora_core::mask::Mask>& masks, std::optional<size_t> selected,
                                  StageWindow window);

struct StageMasksProps {
    Doc doc;
    ui::Signal<std::optional<size_t>> selected;
    ui::Memo<StageWindow> window;  // of the playhead
    bool operator==(const StageMasksProps&) const = default;
};

// The "tw-masks" container with the boxes; drawn again when the document, the selection or the
// window changes, not at every tick of the playhead.
ui::Node StageMasks(const StageMasksProps& props);

}  // namespace quillora::editor
