#pragma once
// The X display (windows, monitors, the pointer) as recording sees it. platform_linux.cpp
// implements it, with presses_linux.cpp for the button presses; no other file of the recorder
// includes an X11 header. The sound server is in sound/, the ffmpegs in ffmpeg/.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "capture/pointer_state.h"
#include "capture/sources.h"

namespace quillora_capture::x11 {

using Instant = std::chrono::steady_clock::time_point;

// The display named by DISPLAY ("" when unset), and whether it opens.
std::string display_name();
bool display_opens();

// Every window a person could pick, in the system's order; none when the display doesn't open.
std::optional<std::vector<SystemWindow>> system_windows();
// One window by its id, whether listed or not; none when there is no such window.
std::optional<SystemWindow> system_window(uint32_t window_id);
// The monitors in the system's order; none when the display doesn't open.
std::optional<std::vector<DisplayInfo>> system_displays();
std::optional<std::pair<double, double>> pointer();

// Reads the pointer over a display connection of its own, which lives as long as the reader;
// the reader answers none when the display could not be opened.
std::function<std::optional<PointerState>()> pointer_reader();

// Keeps the window's whole picture drawn (X Composite) while the hold lives, so the grab can read
// it where it lies past the screen's edge; none when the server can't.
std::shared_ptr<void> hold_window_picture(uint32_t window_id);

}  // namespace quillora_capture::x11
