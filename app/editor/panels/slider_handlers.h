#pragma once
// The two handlers of every side panel's slider: each input edits live, letting go settles.
#include <optional>
#include <string_view>

#include "app/editor/model/doc.h"
#include "ui/callback.h"

namespace quillora::editor::panels {

// The whole text as a finite decimal number; none otherwise.
std::optional<double> slider_value(std::string_view text);

// An input event: a value that reads as a number goes to `oninput`; anything else does nothing.
void slider_input(std::string_view text, const ui::Callback<void(double)>& oninput);
// A change event: the gesture ends.
void slider_change(const Doc& doc);

}  // namespace quillora::editor::panels
