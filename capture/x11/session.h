#pragma once
// A recording on the X display: the window, the display or the area chosen, grabbed by ffmpeg
// (x11grab), with the pointer read from the X server.
#include <filesystem>
#include <functional>

#include "base/result.h"
#include "capture/messages.h"
#include "capture/options.h"
#include "capture/session.h"

namespace quillora_capture::x11 {

// Starts a session as Active::start asks, with the picture grabbed from the X display.
base::Result<Active> start(const std::filesystem::path& folder, const Options& options, Events events,
                           std::function<void()> ended);

}  // namespace quillora_capture::x11
