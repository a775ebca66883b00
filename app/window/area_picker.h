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
#include "ui/file_url.h"
#include "ui/host/host.h"
#include "ui/ui.h"

namespace quillora::area_picker {

using Areas = ui::Channel<std::optional<quillora_capture::Area>>;

struct PickerProps {
    Areas areas;
    // Where the monitor's top-left stands in the display's pixels, known beforehand where the
    // window fills that whole monitor; else the window is asked where it stands.
    std::optional<std::pair<double, double>> origin;
    // A picture of the monitor drawn under the picker, where the desktop would show the window's
    // see-through page black.
    std::shared_ptr<const ui::HeldFile> still;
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

// Opens the picker window over the monitor under the pointer and returns at once; the answer
// comes later on the channel. On Wayland, where a window isn't told where it stands, a still of
// the monitor is taken through the desktop's screen sharing (its dialog asks which monitor unless
// `restore_token` or this run's token for a monitor is honoured) and the picker covers that
// monitor full screen, drawing it: its points are the monitor's whatever panels the desktop has.
// Without the still nothing opens, and the error says why.
base::Result<std::shared_ptr<ui::host::Window>> open(Areas areas, std::optional<std::string> restore_token = std::nullopt);

// The picker's stylesheet.
extern const char* const stylesheet;

}  // namespace quillora::area_picker
