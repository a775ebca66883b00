#pragma once
// A finished recording's fragments are gathered under one index through a hidden working file
// beside it, moved over the recording when whole.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

namespace quillora_capture::ffmpeg::gathering {

inline constexpr std::string_view working_name = ".indexing.mov";

// Gathers a whole movie's fragments under one index, with the tracks of `sound` (a movie of sound
// alone whose time 0 lies `sound_from` seconds before the picture's; its sound before the picture's
// time 0 left out) joined up to `length` seconds, and answers whether it did. The last frame
// lasts `frame_step` seconds when it is known (a recording's 1 / fps). Bounded: a copy that
// stalls or outlasts what its size allows is ended, and the fragments (and the sound file) stay
// as they are, a movie all the same.
bool gather(const std::filesystem::path& ffmpeg, const std::filesystem::path& file,
            const std::optional<std::filesystem::path>& sound, double length, std::optional<double> frame_step,
            double sound_from = 0);
// The copy's arguments, writing into `temp`.
std::vector<std::string> arguments(const std::filesystem::path& file, const std::optional<std::filesystem::path>& sound,
                                   double length, std::optional<double> frame_step, const std::filesystem::path& temp,
                                   double sound_from = 0);

// Removes the take folder's working file when no running gathering holds it (its process was
// killed while saving).
void remove_abandoned(const std::filesystem::path& folder);

}  // namespace quillora_capture::ffmpeg::gathering
