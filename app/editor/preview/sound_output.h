#pragma once
// Whether the preview's sound can be heard on this computer, as the window's platform layer finds
// it: when the window opens, and again whenever the sound server's outputs change. The window
// provides it to the editor; without it, sound is heard.
#include "ui/host/host.h"
#include "ui/signal.h"

namespace quillora::editor {

struct SoundOutput {
    ui::Signal<bool> missing{false};  // the sound server's only output plays nowhere
};

inline constexpr const char* no_sound_output = "This computer has no sound output: the preview plays without sound.";

// Hook: what the window finds, followed while the component lives; a window that can't tell has one.
SoundOutput use_window_sound_output(const ui::host::WindowCalls& window);

// Hook: where nothing can be heard, tells the player before its first Play that it plays without
// sound, and tells it again whenever that changes; answers whether nothing can be heard.
ui::Signal<bool> use_sound_output();

}  // namespace quillora::editor
