#pragma once
// How an exported video is named, where it goes and which files beside a take folder count as
// its exports. The export panel, its dialog, the tool server, the takes list and the shared
// library all use these, so a video made by one is found by the others.
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/project.h"
#include "export/job/settings.h"

namespace quillora_export {

// "{take} {size} {fps}fps[ {shape}] {speed}x {blanks cut|with blanks}[ muted] (exported {now})",
// `now` being the local date and time written "%Y-%m-%d %H.%M.%S". The name begins with the take
// name and a blank, so exports_of finds it again.
std::string export_name(std::string_view take_name, const Settings& settings, quillora_core::project::Aspect aspect,
                        bool blanks_cut, const std::tm& now, double speed);

// A typed name made safe as a file name without its extension; none when nothing usable is left.
std::optional<std::string> clean_export_name(std::string_view typed, Format format);

// "{name}.{extension}" in the folder that holds the take folder. Checks and creates nothing.
std::filesystem::path export_path(const std::filesystem::path& take_folder, std::string_view name, Format format);

// The "mp4" and "gif" files beside the take folder whose stem is the folder's name or begins
// with it and a blank, sorted. Any listing problem gives an empty list.
std::vector<std::filesystem::path> exports_of(const std::filesystem::path& take_folder);

// The "mp4" and "gif" files of one folder, listed once for the exports of many take folders in
// it: exports_of(videos_in(parent), take folder) is exports_of(take folder).
struct Videos {
    // Stems as text, sorted; whether each is a file is asked only when it names a take.
    std::vector<std::pair<std::string, std::filesystem::path>> by_stem;
};
Videos videos_in(const std::filesystem::path& folder);
std::vector<std::filesystem::path> exports_of(const Videos& videos, const std::filesystem::path& take_folder);

}  // namespace quillora_export
