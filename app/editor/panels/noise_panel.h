#pragma once
// The side column's noise panel, below the pauses panel: whether the export takes the steady
// hum, hiss or fan out of the voice, and how strongly.
#include <string>

#include "app/editor/model/doc.h"
#include "app/editor/model/measure.h"
#include "ui/ui.h"

namespace quillora::editor::panels {

struct NoisePanelProps {
    Doc doc;
    ui::Signal<Measure> measure;  // only whether the recording has sound
    bool operator==(const NoisePanelProps&) const = default;
};

ui::Node NoisePanel(const NoisePanelProps& props);

// "Light" below 0.34, "Medium" below 0.67, else "Strong".
std::string strength_name(float strength);

}  // namespace quillora::editor::panels
