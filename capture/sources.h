#pragma once
// What can be recorded: windows, displays, microphones, the pointer's place and whether the
// screen may be recorded at all. Each call asks the system afresh; any thread may call them.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillora_capture {

struct WindowInfo {
    std::string app;    // the owning application's name
    std::string title;  // empty when the window has none
    uint32_t window_id = 0;
    bool on_screen = false;
    bool operator==(const WindowInfo&) const = default;
};

struct DisplayInfo {
    double x = 0, y = 0, width = 0, height = 0;  // global points
    uint32_t display_id = 0;
    bool main = false;  // the frame's origin is 0, 0
    bool operator==(const DisplayInfo&) const = default;
};

struct Microphone {
    std::string device;  // what Options::microphone_device takes
    std::string name;
    bool is_default = false;
    bool operator==(const Microphone&) const = default;
};

// A window as the system describes it, before the list's rules are applied.
struct SystemWindow {
    uint32_t window_id = 0;
    std::optional<std::string> app;  // none: no owning application
    std::optional<std::string> title;
    std::optional<int> pid;
    double x = 0, y = 0, width = 0, height = 0;  // the client area's visible part in global points
    double inset_x = 0, inset_y = 0;             // where that part starts in the window's own picture
    bool normal_layer = true;
    bool on_screen = false;
};

// Windows a person may pick, sorted by application (lower-cased) then title; none of the
// process `own_pid`. Empty when the display can't be reached.
std::vector<WindowInfo> windows();
std::vector<WindowInfo> listed_windows(const std::vector<SystemWindow>& all, int own_pid);

// Displays, the main one first; empty when the display can't be reached.
std::vector<DisplayInfo> displays();
std::vector<DisplayInfo> main_first(std::vector<DisplayInfo> all);

// Sound inputs (monitors of outputs left out) in the sound server's order; empty without one.
std::vector<Microphone> microphones();

// The pointer in global points; none when the display can't be reached, and on Wayland, where
// X11 doesn't see it.
std::optional<std::pair<double, double>> pointer_location();

// The screen can be recorded: on X11 the X display opens; on Wayland the desktop's
// screen-sharing portal answers (asked with a bounded wait).
bool screen_recording_allowed();

// On Wayland, why the screen can't be recorded, in words naming what to install; none when the
// portal answers, and none on X11.
std::optional<std::string> wayland_refusal();

}  // namespace quillora_capture
