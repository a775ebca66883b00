#pragma once
// Mixing separately recorded sound (the microphone and the computer's sound, each a track of
// its own) into a take's recording, in place: the picture is copied untouched and the result
// replaces the recording only when ffmpeg succeeds.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

#include "export/common/errors.h"

namespace quillora_export::sound {

// The `tracks` of the sound file (input 1) mixed into one and shifted onto the recording's time
// line: a positive offset delays it, a negative one drops that much of its beginning. Ends with
// an open output.
std::string system_sound(double offset, size_t tracks = 1);

// The graph that mixes the recording's own `tracks` with the sound file's `sound_tracks` into
// "[a]"; without own sound the sound file's is padded with silence to the picture's length.
std::string mix_graph(size_t tracks, double offset, size_t sound_tracks = 1);

// How long a mix may take before it is ended: as long as its file grows, up to `base` plus a
// second for every `bytes_a_second` of its inputs; and never standing still for `stall`. The
// sound is encoded anew, so a busy computer's mix goes slower than the gathering's copy.
struct MixBounds {
    std::chrono::steady_clock::duration stall = std::chrono::seconds(5);
    std::chrono::steady_clock::duration base = std::chrono::seconds(20);
    double bytes_a_second = 5e6;
};

// Mixes every track of the sound file into the recording through ".mixing.mov" beside it and
// deletes the sound file once its sound is in the recording. A recording without a picture is
// refused. On failure, a mix that was ended at its bounds included, the recording and the sound
// file are as they were.
Result<void> mix_in(const std::filesystem::path& recording, const std::filesystem::path& sound_file, double offset,
                    const MixBounds& bounds = {});

// Removes the take folder's ".mixing.mov" when no running mix holds it (its process was killed);
// the recording and the sound file beside it are never touched.
void remove_abandoned(const std::filesystem::path& folder);

}  // namespace quillora_export::sound
