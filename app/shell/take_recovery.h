#pragma once
// Takes whose recording process ended before it finished them (killed, crashed, power lost):
// "screen.mov" is there, readable up to its last fragment, but "project.json" is not.
#include <filesystem>
#include <functional>

#include "base/result.h"
#include "core/project.h"

namespace quillora::takes {

// Where the program that tells a video's length and size is; tests give their own.
using FindFfmpeg = std::function<base::Result<std::filesystem::path>()>;
FindFfmpeg system_ffmpeg();
// Only an ffmpeg that is already there: nothing is downloaded.
FindFfmpeg present_ffmpeg();

// Makes the take's project from what the folder holds, as a finished recording's is made: size
// and length from "screen.mov", cursor and clicks from "events.json" when it is there, and a
// "sound.mov" mixed in (its offset is lost with the process, so at the start). A project that
// appeared meanwhile (another process made it) is loaded, never replaced.
base::Result<quillora_core::project::Project> recover(const std::filesystem::path& dir, const FindFfmpeg& ffmpeg);

// At launch, before any recording starts: working files of killed compactions, mixes and exports go,
// every take without a project gets one, and take folders holding nothing at all are removed
// so their names are free again. Failures leave the folder as it is.
void tidy(const std::filesystem::path& library, const FindFfmpeg& ffmpeg);

}  // namespace quillora::takes
