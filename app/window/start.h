#pragma once
// The windowed mode of the process: claims the single instance, opens the one window with the
// root view and runs its event loop until Quit.
#include <optional>
#include <span>

#include "ui/window.h"

namespace quillora {

// The exit status: 0 in every ending, 1 only when there is no display.
int run_window();

// The embedded picture scaled to exactly 64 × 64 with a Lanczos filter; none when it can't be
// decoded.
std::optional<ui::Icon> window_icon();
std::optional<ui::Icon> window_icon(std::span<const uint8_t> png);

}  // namespace quillora
