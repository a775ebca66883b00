#pragma once
// The side panels' labelled range control. Every movement of the handle is a live edit through
// `oninput`; letting go settles the gesture into at most one undo step and one save.
#include <string>

#include "app/editor/model/doc.h"
#include "ui/ui.h"

namespace quillora::editor::panels {

struct SliderProps {
    Doc doc;            // settled when the handle is let go
    std::string label;  // before the value
    double value = 0;
    double min = 0, max = 1, step = 0.01;
    std::string show;  // the value as the panel writes it
    ui::Callback<void(double)> oninput;
    bool operator==(const SliderProps&) const = default;
};

ui::Node Slider(const SliderProps& props);

}  // namespace quillora::editor::panels
