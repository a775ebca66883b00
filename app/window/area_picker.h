#pragma once
// The area picker: a borderless, transparent window over the monitor under the pointer, above
// every other window, where the person drags the rectangle to record. The area (in global
// points) or none (Escape, or the window closed without an answer) goes back over the channel.
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/result.h"
#include "capture/options.h"
#include "ui/host/host.h"
#include "ui/ui.h"

namespace quillora::area_picker {

using Areas = ui::Channel<std::optional<quillora_capture::Area>>;

struct PickerProps {
    Areas areas;
    // Where the monitor's top-left stands in the display's pixels and its size in points, known
    // beforehand where the window fills the room the desktop leaves on that monitor; else the
    // window is asked where it stands.
    std::optional<std::pair<double, double>> origin;
    std::optional<std::pair<double, double>> room;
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

// The picker window's settings over `frame`; `cover` puts it full screen over the whole monitor.
ui::host::SecondWindow window_over(const Frame& frame, bool cover = false);

// Opens the picker window over the monitor under the pointer and returns at once; the answer
// comes later on the channel. On Wayland, where a window isn't told where it stands and the
// desktop places it below its top bar, the window is maximized on the monitor: the room its
// panels take lies at the monitor's top and left, as GNOME's top bar and docks stand.
base::Result<std::shared_ptr<ui::host::Window>> open(Areas areas);

// The picker's stylesheet.
extern const char* const stylesheet;

}  // namespace quillora::area_picker
