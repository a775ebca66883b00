#pragma once
// The windowed mode of the process: claims the single instance, opens the one window with the
// root view and runs its event loop until Quit.
#include <chrono>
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

// Once the window's loop has ended, the process ends whatever a worker thread still waits on (a
// stalled disk, a device under a file's name): the teardown that waits for them gets this long,
// and when it runs out the line below goes to standard error before the process ends.
inline constexpr std::chrono::seconds quit_grace{3};
inline constexpr const char* quit_grace_note =
    "Quillora: work still running when the window closed held the quit too long; the process ends without it.\n";

// The embedded picture scaled to exactly 64 × 64 with a Lanczos filter; none when it can't be
// decoded.
std::optional<ui::Icon> window_icon();
std::optional<ui::Icon> window_icon(std::span<const uint8_t> png);

}  // namespace quillora
