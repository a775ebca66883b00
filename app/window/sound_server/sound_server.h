#pragma once
// The sound server the windows follow for their pages' media: the capture library's view of the
// server's default output, in the shape the window host takes. A library of its own, so the
// editor's window tests follow the server as the application does without the application's
// window library, and the tool server, which has no windows, never links it.
#include "ui/host/host.h"

namespace quillora::platform {

// Handed to the host before the first window opens.
ui::host::SoundServer sound_server();

}  // namespace quillora::platform
