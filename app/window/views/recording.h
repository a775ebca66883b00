#pragma once
// The recording flow of the window: follows the capture engine every 100 ms and keeps the
// window's state and the menu-bar item in step. Stand-in until recording exists: it does
// nothing.
#include <memory>

#include "app/window/views/controls.h"
#include "app/window/views/tray.h"
#include "app/window/views/window_state.h"
#include "capture/recorder.h"

namespace quillora::views::recording {

inline void use_recording(const quillora_capture::Recorder&, const std::shared_ptr<tray::Tray>&, const WindowState&,
                          const controls::Controls&) {}

}  // namespace quillora::views::recording
