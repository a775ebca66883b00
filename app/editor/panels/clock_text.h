#pragma once
// Times as the editor shows them in its total and its side panels.
#include <string>

namespace quillora::editor {

// Whole seconds as "{minutes}:{seconds:02}": cut, never rounded; negative or not a number counts
// as 0; the minutes are not wrapped into hours (3600 s is "60:00").
std::string minutes_clock(double seconds);

}  // namespace quillora::editor
