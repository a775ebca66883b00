#pragma once
// The recording the stage plays. The page's media player plays only a movie's first sound track,
// so a recording with several (the microphone's and the computer's sound) is played from a copy
// of it whose one track is all of them mixed as the export mixes them, the picture copied as it
// is. The copy lies beside the recording under a hidden name and carries the recording's
// modification time: a recording changed since (compacted, a sound mixed in) gets a new one.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "ui/signal.h"

namespace quillora::editor {

inline constexpr std::string_view mixed_name = ".preview.mov";
inline constexpr std::string_view mixing_name = ".previewing.mov";  // while ffmpeg writes it

// The copy beside `recording` made for it as it is now; none when there is none, or it was made
// for another state of the recording. Runs no program.
std::optional<std::filesystem::path> fresh_mixed_copy(const std::filesystem::path& recording);

// What the stage plays for `recording`: its fresh copy, made now with `ffmpeg` when the recording
// has several sound tracks and has none; otherwise the recording itself. Only a regular file is
// read: a pipe would hold ffmpeg. Blocking.
base::Result<std::filesystem::path> stage_file(const std::filesystem::path& ffmpeg,
                                               const std::filesystem::path& recording);

struct StageRecording {
    std::filesystem::path file;         // what the stage plays
    std::optional<std::string> served;  // its loopback address, none without a media server
    bool operator==(const StageRecording&) const = default;
};

// Hook: the take's recording for the stage, published on the media server for the screen's life
// (the previous take's files withdrawn). A copy that has to be made first is made on the
// blocking pool meanwhile, and takes the recording's place once made and nothing plays.
ui::Signal<StageRecording> use_stage_recording(const std::filesystem::path& folder, const ui::Signal<bool>& playing);

}  // namespace quillora::editor
