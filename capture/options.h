#pragma once
// What a recording records and how: the start options of the capture engine.
#include <cstdint>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace quillora_capture {

// A rectangle of the screen in global points: origin at the main display's top-left corner,
// x to the right, y downwards.
struct Area {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Area&) const = default;
};

namespace source {
struct UnderPointer {
    bool operator==(const UnderPointer&) const = default;
};
struct Display {
    uint32_t display_id = 0;
    bool operator==(const Display&) const = default;
};
struct Window {
    // 0 on Wayland: the desktop's dialog asks the person which window.
    uint32_t window_id = 0;
    bool operator==(const Window&) const = default;
};
}  // namespace source

using Source = std::variant<source::UnderPointer, source::Display, source::Window, Area>;

struct Options {
    std::optional<std::string> microphone_device;  // a Microphone's device; the default input when absent
    std::optional<uint32_t> max_width;              // cap on the video's width in pixels
    Source source = source::UnderPointer{};
    uint32_t fps = 60;
    bool hevc = false;
    bool microphone = true;
    bool system_audio = false;
    bool trim_start = false;  // leave the pointer's first movement out of the kept range
    // On Wayland: the desktop's token from the last recording of this kind of source, which lets
    // the desktop skip its dialog.
    std::optional<std::string> restore_token;
    // Set by a Stop that comes while the start still waits on the person (the desktop's dialog):
    // the start is given up, and nothing was recorded.
    std::shared_ptr<const std::atomic<bool>> stop_asked;
};

}  // namespace quillora_capture
