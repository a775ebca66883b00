#pragma once
// Takes left by killed recordings get their projects after the window shows, on a thread of
// their own, and only in the process that holds the single instance; the list is read again
// once any were made, so their rows get their length and size. A recovered take whose sound
// couldn't be taken in is told once, as a recording that ended early is.
#include <filesystem>
#include <string>

#include "app/window/views/window_state.h"

namespace quillora::views::leftovers {

void use_leftovers(const WindowState& state);

// The window's notice and the take's own note, for what became of a recovered take.
void tell(const WindowState& state, const std::filesystem::path& take, const std::string& text);

}  // namespace quillora::views::leftovers
