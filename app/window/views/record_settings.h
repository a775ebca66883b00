#pragma once
// The block at the top of the takes sidebar that says what the next recording takes in: the
// source (screen, one window, a dragged area), the window when one is to be recorded, and
// whether the system's sound is recorded too. The source and the sound switch are saved at once;
// the chosen window is the root view's alone.
#include <cstdint>
#include <optional>
#include <vector>

#include "app/shell/settings.h"
#include "capture/sources.h"
#include "ui/ui.h"

namespace quillora::views {

struct RecordSettingsProps {
    ui::Signal<settings::Settings> settings;
    ui::Signal<std::vector<quillora_capture::WindowInfo>> windows;
    ui::Signal<std::optional<uint32_t>> window;
    bool busy = false;  // recording, or the area picker is open: every control is disabled
    ui::Callback<void()> on_refresh;  // looks for windows again
    bool operator==(const RecordSettingsProps&) const = default;
};

ui::Node RecordSettings(const RecordSettingsProps& props);

// An option's value as a window id: an unsigned 32-bit decimal number, else none.
std::optional<uint32_t> window_id(std::string_view value);

}  // namespace quillora::views
