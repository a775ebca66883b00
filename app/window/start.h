#pragma once
// The windowed mode of the process: claims the single instance, opens the one window with the
// root view and runs its event loop until Quit.
#include <optional>
#include <span>

#include "ui/node.h"
#include "ui/window.h"

namespace quillora {

// The main window's settings: title, size, icon, background, data folder, hide on close.
ui::WindowSettings window_settings();
// The root view with the desktop's calls for its own window.
ui::Node window_root();

// The exit status: 0 in every ending, 1 only when there is no display.
int run_window();

// The embedded picture scaled to exactly 64 × 64 with a Lanczos filter; none when it can't be
// decoded.
std::optional<ui::Icon> window_icon();
std::optional<ui::Icon> window_icon(std::span<const uint8_t> png);

}  // namespace quillora
