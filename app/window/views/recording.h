#pragma once
// The recording flow of the window: follows the capture engine every 100 ms and keeps the
// window's state and the menu-bar item in step. Stand-in until recording exists: it does
// nothing.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/window/views/controls.h"
#include "app/window/views/tray.h"
#include "app/window/views/window_state.h"
#include "capture/recorder.h"

namespace quillora::views::recording {

inline void use_recording(const quillora_capture::Recorder&, const std::shared_ptr<tray::Tray>&, const WindowState&,
                          const controls::Controls&) {}

// Starts a look for the windows that can be recorded, which clears a chosen window no longer
// listed. Stand-in until recording exists: it does nothing.
inline void refresh_windows(ui::Signal<std::optional<uint32_t>>, ui::Signal<std::vector<quillora_capture::WindowInfo>>) {}

}  // namespace quillora::views::recording
