#pragma once
// Finding ffmpeg on the machine, or getting it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "export/common/errors.h"
#include "export/ffmpeg/tools.h"

namespace quillora_export {

// The folders searched for "ffmpeg", in order.
struct Places {
    std::filesystem::path tools;                // the application's downloaded copy
    std::optional<std::string> path;            // the value of "PATH"
    std::vector<std::filesystem::path> system;  // well-known program folders
    std::filesystem::path tarrowby;             // the sibling app's downloaded copy
};
// The places of this process and user.
Places places();

// Every "ffmpeg" looked at, in order.
std::vector<std::filesystem::path> candidates(const Places& places);

// The first candidate that is an executable file (links followed); none when there is none.
std::optional<std::filesystem::path> ffmpeg();
std::optional<std::filesystem::path> ffmpeg(const Places& places);

// The ffmpeg found, else one downloaded into the tools folder; a failed download is
// FfmpegMissing with the download's message.
Result<std::filesystem::path> ensure_ffmpeg(const tools::OnProgress& progress, const tools::ShouldCancel& cancel);
Result<std::filesystem::path> ensure_ffmpeg(const Places& places, const tools::Download& download,
                                            const tools::OnProgress& progress, const tools::ShouldCancel& cancel);

}  // namespace quillora_export
