#pragma once
// Whether the preview's sound can be heard on this computer, as the window's platform layer found
// it when the window opened. The window provides it to the editor; without it, sound is heard.
namespace quillora::editor {

struct SoundOutput {
    bool missing = false;  // the sound server's only output plays nowhere
};

inline constexpr const char* no_sound_output = "This computer has no sound output: the preview plays without sound.";

}  // namespace quillora::editor
