#pragma once
// Mixing separately recorded system sound into a take's recording, in place: the picture is
// copied untouched and the result replaces the recording only when ffmpeg succeeds.
#include <cstddef>
#include <filesystem>
#include <string>

#include "export/common/errors.h"

namespace quillora_export::sound {

// The system sound (input 1) shifted onto the recording's time line: a positive offset delays
// it, a negative one drops that much of its beginning. Ends with an open output.
std::string system_sound(double offset);

// The graph that mixes the recording's own `tracks` with the system sound into "[a]"; without
// own sound the system sound is padded with silence to the picture's length.
std::string mix_graph(size_t tracks, double offset);

// Mixes the sound file into the recording through ".mixing.mov" beside it and deletes the sound
// file. On failure the recording and the sound file are as they were.
Result<void> mix_in(const std::filesystem::path& recording, const std::filesystem::path& sound_file, double offset);

// Removes the take folder's ".mixing.mov" when no running mix holds it (its process was killed);
// the recording and the sound file beside it are never touched.
void remove_abandoned(const std::filesystem::path& folder);

}  // namespace quillora_export::sound
