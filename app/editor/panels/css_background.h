#pragma once
// The stage's background, as CSS, from the take's style.
#include <optional>
#include <string>
#include <string_view>

#include "core/project.h"

namespace quillora::editor {

// A colour as the export reads it: "#" and 3 or 6 hex digits.
bool export_colour(std::string_view colour);

// A colour, a top-to-bottom gradient, or the picture at `picture_url` over the dark neutral
// ("#18181b" alone while the picture has no URL). Colours the export can't read are written as
// the black it paints instead: `project.json` is written by other programs too, and its text
// must never reach the page as CSS of its own (an outside url(…), a named colour).
std::string css_background(const quillora_core::project::Background& background,
                           const std::optional<std::string>& picture_url);

}  // namespace quillora::editor
