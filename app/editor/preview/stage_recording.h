#pragma once
// The recording the stage plays. The page's media player plays only a movie's first sound track,
// so a recording with several (the microphone's and the computer's sound) is played from a copy
// of it whose one track is all of them mixed as the export mixes them, the picture copied as it
// is. The copy is kept in the user's cache folder (preview_cache.h), never in the take: a
// recording changed since it was made (compacted, a sound mixed in) gets a new one.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "ui/signal.h"

namespace quillora::editor {

// What the stage plays for `recording` (a take's "screen.mov"): its fresh copy in `cache`, made
// now with `ffmpeg` when the recording has several sound tracks and has none; otherwise the
// recording itself, as also for a recording larger than the cache's bound. Only a regular file
// is read: a pipe would hold ffmpeg. Blocking.
base::Result<std::filesystem::path> stage_file(const std::filesystem::path& ffmpeg,
                                               const std::filesystem::path& recording,
                                               const std::filesystem::path& cache);

// The number of sound tracks of `recording` when the stage is to play a copy of it not made yet
// (see `stage_file`); 0 when it plays the recording itself or a fresh copy. Blocking.
size_t copy_tracks(const std::filesystem::path& ffmpeg, const std::filesystem::path& recording,
                   const std::filesystem::path& cache);

// The sound tracks after the first of `recording` (of `tracks` in all), mixed as the export mixes
// them, written to `out` as WAV: played beside the recording, of whose tracks the page plays only
// the first, until its copy is made. Reads only the sound. Blocking.
base::Result<void> beside_sound(const std::filesystem::path& ffmpeg, const std::filesystem::path& recording,
                                size_t tracks, const std::filesystem::path& out);

struct StageRecording {
    std::filesystem::path file;         // what the stage plays
    std::optional<std::string> served;  // its loopback address, none without a media server
    bool operator==(const StageRecording&) const = default;
};

// Hook: the take's recording for the stage, published on the media server for the screen's life
// (the previous take's files withdrawn). A copy that has to be made first is made on the
// blocking pool meanwhile, and takes the recording's place once made and nothing plays; one that
// this process makes at the end of the recording's compaction is waited for instead. Until then
// the tracks after the first play beside the recording (`beside_sound`, told to the page's
// player with "window.tw.setBeside"), so every track is heard from the first Play. Copies an
// earlier version left in the take folder go.
ui::Signal<StageRecording> use_stage_recording(const std::filesystem::path& folder, const ui::Signal<bool>& playing);

}  // namespace quillora::editor
