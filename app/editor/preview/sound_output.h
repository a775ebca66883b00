#pragma once
// Whether the preview's sound can be heard on this computer, as the window's platform layer found
// it when the window opened. The window provides it to the editor; without it, sound is heard.
#include "ui/host/host.h"

namespace quillora::editor {

struct SoundOutput {
    bool missing = false;  // the sound server's only output plays nowhere
};

inline constexpr const char* no_sound_output = "This computer has no sound output: the preview plays without sound.";

// What the window found when it opened; a window that can't tell has one.
inline SoundOutput sound_output_of(const ui::host::WindowCalls& window) {
    return {window.sound_output && window.sound_output() == ui::host::SoundOutput::Missing};
}

// Hook: where nothing can be heard, tells the player before its first Play that it plays without
// sound; answers whether nothing can be heard.
bool use_sound_output();

}  // namespace quillora::editor
