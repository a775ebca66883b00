#pragma once
// The X display (windows, monitors, the pointer) and the sound server as recording sees them,
// and the ffmpeg that can grab the screen. platform_linux.cpp implements them, with
// presses_linux.cpp for the button presses; no other file of the recorder includes an X11 header.
// The ffmpegs that grab, write and gather the movies are started in ffmpeg/.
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

struct PointerState {
    double x = 0, y = 0;  // global points
    bool left = false, right = false;  // held now
    // Presses since the last reading, however short; none where the system can't tell them.
    struct Presses {
        int left = 0, right = 0;
        bool operator==(const Presses&) const = default;
    };
    std::optional<Presses> presses;
    // Not over the recorded picture (a window's stream tells it); x, y are its last place there.
    bool away = false;
};
// Reads the pointer over a display connection of its own, which lives as long as the reader;
// the reader answers none when the display could not be opened.
std::function<std::optional<PointerState>()> pointer_reader();

// Keeps the window's whole picture drawn (X Composite) while the hold lives, so the grab can read
// it where it lies past the screen's edge; none when the server can't.
std::shared_ptr<void> hold_window_picture(uint32_t window_id);

struct SoundInput {
    std::string name;         // the device
    std::string description;  // what people read
};
struct Sound {
    std::vector<SoundInput> inputs;  // monitors of outputs left out, in the server's order
    std::string default_input;
    // The default output's monitor by its own name: PipeWire's PulseAudio server answers
    // "@DEFAULT_MONITOR@" with the default input. None when the server has no output.
    std::optional<std::string> output_monitor;
};
// None when no sound server answers within 2 s.
std::optional<Sound> sound();

// The first ffmpeg on PATH when it can grab the screen (x11grab), else none.
std::optional<std::filesystem::path> screen_ffmpeg();

}  // namespace quillora_capture::x11
