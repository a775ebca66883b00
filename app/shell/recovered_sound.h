#pragma once
// The sound of a killed recording: "sound.mov", recorded from the picture's time 0, taken into
// "screen.mov" when the take is recovered. When it can't be, "sound.mov" stays beside the
// picture and the reason is kept in the take folder: later launches and openings of the take try
// again until the sound is in or the person has been told why once.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/shell/take_recovery.h"
#include "base/result.h"

namespace quillora::takes {

// The take folder's note of a sound not taken in, until it is or its reason has been told.
inline constexpr std::string_view sound_untaken_name = ".sound-not-taken-in";

// Joins "sound.mov" to "screen.mov" as a save joins them, else mixes it in; it goes once its
// sound is in. On failure it stays, and why is kept for the person. Done while the take is held.
base::Result<void> take_in_sound(const std::filesystem::path& program, const std::filesystem::path& dir);

// Tries again for a take whose sound is waiting to be taken in and whose reason hasn't been told;
// nothing for any other take, or one a living process holds. A sound taken in now is measured
// again when the take opens.
void retry_sound(const std::filesystem::path& dir, const FindFfmpeg& ffmpeg);

// What the person is told, once, of a recovered take whose sound isn't in: the first caller
// gets it; none for any other take.
std::optional<std::string> claim_sound_note(const std::filesystem::path& dir);

// The same for every whole take of the library, with its folder: none for a take still being
// recovered.
std::vector<std::pair<std::filesystem::path, std::string>> claim_sound_notes(const std::filesystem::path& library);

// The words of that note for a reason.
std::string sound_untaken_note(std::string_view reason);

}  // namespace quillora::takes
