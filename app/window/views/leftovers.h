#pragma once
// Takes left by killed recordings get their projects after the window shows, on a thread of
// their own, and only in the process that holds the single instance; the list is read again
// once any were made, so their rows get their length and size.
#include "app/window/views/window_state.h"

namespace quillora::views::leftovers {

void use_leftovers(const WindowState& state);

}  // namespace quillora::views::leftovers
