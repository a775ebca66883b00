#pragma once
// The area picker: a borderless, transparent window over the monitor under the pointer, above
// every other window, where the person drags the rectangle to record. The area (in global
// points), none (Escape, or the window closed without an answer) or why the picker couldn't be
// used goes back over the channel.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "capture/options.h"
#include "ui/host/host.h"
#include "ui/ui.h"

namespace quillora::area_picker {

// The picked area, none, or why no area can be picked (in a sentence to show the person).
using Answer = base::Result<std::optional<quillora_capture::Area>>;
using Areas = ui::Channel<Answer>;

struct PickerProps {
    Areas areas;
    // Where the monitor's top-left stands in the display's pixels, known beforehand where the
    // window fills that whole monitor; else the window is asked where it stands.
    std::optional<std::pair<double, double>> origin;
    // A picture of the monitor drawn under the picker (PNG), where the desktop would show the
    // window's see-through page black. The page has it from memory, over the app's own scheme.
    std::shared_ptr<const std::vector<uint8_t>> still;
    bool operator==(const PickerProps&) const = default;
};

// The component shown in the picker window.
ui::Node Picker(const PickerProps& props);

// A monitor's frame in global points, and its pixels per point.
struct Frame {
    double x = 0, y = 0, width = 0, height = 0;
    double scale = 1;
    bool operator==(const Frame&) const = default;
};
Frame frame_of(const ui::host::Monitor& monitor);
// The frame of the first monitor holding the pointer (in the display's pixels), else the primary
// one's (else the first one's); none without monitors.
std::optional<Frame> monitor_under(std::optional<std::pair<double, double>> pointer,
                                   const std::vector<ui::host::Monitor>& monitors);

// The picker window's settings over `frame`; `cover` puts it full screen and opaque over the
// whole monitor.
ui::host::SecondWindow window_over(const Frame& frame, bool cover = false);

// What the picker window needs before it opens: the monitor's frame and, on Wayland, where a
// window isn't told where it stands, a still of the monitor taken through the desktop's screen
// sharing (its dialog asks which monitor unless `restore_token` or this run's token for a monitor
// is honoured); the picker then covers that monitor full screen, drawing it: its points are the
// monitor's whatever panels the desktop has. This may wait on the desktop's dialog for as long as
// the person takes: never on the UI thread.
struct Prepared {
    Frame frame;
    bool cover = false;
    std::optional<std::pair<double, double>> origin;
    std::shared_ptr<const std::vector<uint8_t>> still;
};
base::Result<Prepared> prepare(const std::vector<ui::host::Monitor>& monitors, std::optional<std::string> restore_token);

// Opens the prepared picker window; the answer comes later on the channel.
base::Result<std::shared_ptr<ui::host::Window>> show(Areas areas, const Prepared& prepared);

// Both at once, on the UI thread: for a program that has nothing else to draw meanwhile.
base::Result<std::shared_ptr<ui::host::Window>> open(Areas areas, std::optional<std::string> restore_token = std::nullopt);

// Prepares the picker on the blocking pool and opens it once ready, from a handler or task of a
// window's runtime; returns at once. A picker that can't be prepared or shown answers why on the
// channel. `shown` hears the window opened.
void open_apart(Areas areas, std::optional<std::string> restore_token,
                std::function<void(std::shared_ptr<ui::host::Window>)> shown = {});

// The picker's stylesheet.
extern const char* const stylesheet;

}  // namespace quillora::area_picker
