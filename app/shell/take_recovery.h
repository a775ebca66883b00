#pragma once
// Takes whose recording process ended before it finished them (killed, crashed, power lost):
// "screen.mov" is there, readable up to its last fragment, but "project.json" is not.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

#include "app/shell/takes_import.h"
#include "base/result.h"
#include "core/project.h"

namespace quillora::takes {

// Whether this process recovers and tidies takes: only the one that holds the single-instance
// lock does, so two windows on one data folder never work on the same leftover. The launch that
// took the lock turns it on.
inline std::atomic<bool> RECOVERS{false};

// Where the program that tells a video's length and size is; tests give their own.
using FindFfmpeg = std::function<base::Result<std::filesystem::path>()>;
FindFfmpeg system_ffmpeg();
// Only an ffmpeg that is already there: nothing is downloaded.
FindFfmpeg present_ffmpeg();

// The data folder's file that remembers the leftovers whose recording ffmpeg couldn't read.
std::filesystem::path failures_file();

// Makes the take's project from what the folder holds, as a finished recording's is made: size
// and length from "screen.mov", cursor and clicks from "events.json" when it is there, else from
// the pointer's working file that the recording wrote as it went (made into "events.json", with
// the kept range's start), and a "sound.mov" (recorded from the picture's time 0) taken in; one
// that can't be stays beside it and the take tells why (recovered_sound.h). A project that
// appeared meanwhile (another process made it) is loaded, never replaced. None while a living
// process holds the take (it is being recorded): its files are left alone.
// With `failures` given, a recording in which ffmpeg, ending by itself, found no video is
// remembered there; an ffmpeg that is missing, ran past `probe_limit` or was killed blames
// nothing. Whatever is remembered, this tries again: it is what opening a take does.
base::Result<std::optional<quillora_core::project::Project>> recover(
    const std::filesystem::path& dir, const FindFfmpeg& ffmpeg, const std::filesystem::path& failures = {},
    std::chrono::milliseconds probe_limit = probe_time_limit);

// At launch, before any recording starts: working files of killed compactions, mixes, exports and
// preview copies go, and so do the preview copies earlier versions kept in take folders,
// and take folders holding nothing at all (or only the lock of a recording killed before its
// first frame) are removed so their names are free again. No program runs: the window waits.
void tidy(const std::filesystem::path& library);

// Off the launch path: the song copies no song of a take uses any more go (song_copies.h; one
// changed since this began stays), and every take without a project gets one (`recover` with `failures`),
// except a take being written and one remembered in `failures` that hasn't changed since; a
// recovered take whose sound is still apart and untold is tried again (`retry_sound`).
// Leftovers that went or changed are forgotten there; a failure is written to the standard
// error. Without ffmpeg nothing is tried or remembered. Answers how many projects were made.
// With `set_aside_notes` given, a take whose "screen.mov" is a header with no picture after it
// is set aside instead (pictureless.h), and what became of it is added there.
size_t recover_leftovers(const std::filesystem::path& library, const FindFfmpeg& ffmpeg,
                         const std::filesystem::path& failures,
                         std::chrono::milliseconds probe_limit = probe_time_limit,
                         const std::filesystem::path& set_aside_notes = {});

}  // namespace quillora::takes
