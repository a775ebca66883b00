#pragma once
// The takes library on disk: where it is, what counts as a take, the list, the rules for a
// take's name, new take folders and a new take's project document. Plain blocking file-system
// calls: several processes may create and read takes at once; a take's project is changed under
// its lock.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_lock.h"
#include "base/result.h"
#include "core/project.h"

namespace quillora::takes {

// One take of the list.
struct Entry {
    std::optional<quillora_core::project::Project> project;  // none when project.json doesn't load
    std::filesystem::path dir;
    std::string name;   // the folder's name, bytes that are not UTF-8 as U+FFFD
    uint64_t size = 0;  // what the folder holds on disk, all its files (base::files::held_size)
    // Without a project yet, a living process is writing its files (recording it, say).
    bool being_written = false;
};

// "QUILLORA_LIBRARY" as it stands at every call, else "Quillora" in the videos folder, resolved
// once per process (that first resolution may rename folders of earlier versions).
std::filesystem::path library();

// The library a base folder resolves to: the letter-case repair, then the move from the former
// name.
std::filesystem::path resolved_library(const std::filesystem::path& base);
// Renames parent/wrong to parent/right when an entry is named exactly `wrong` and none exactly
// `right`. A failure leaves things as they are.
void recased(const std::filesystem::path& parent, std::string_view wrong, std::string_view right);
// `to` when it exists or `from` doesn't, or once `from` was renamed to it; else `from`.
std::filesystem::path moved_into_place(const std::filesystem::path& from, const std::filesystem::path& to);

// Every folder directly in the library that holds a regular file "screen.mov", in descending
// byte order of the names (time-named takes newest first); empty when the library can't be read.
std::vector<Entry> list();
std::vector<Entry> list(const std::filesystem::path& library);

// The name trimmed of white space when it may name a new take, else the message to show.
base::Result<std::string> check_name(std::string_view name);
base::Result<std::string> check_name(std::string_view name, const std::filesystem::path& library);

// A new take folder named by the local time, "%Y-%m-%d %H.%M.%S", with " 2", " 3", … added when
// that name is taken (two recordings within one second). The error is the system's.
base::Result<std::filesystem::path> new_dir();
base::Result<std::filesystem::path> new_dir(const std::filesystem::path& library, std::time_t now);

// The library folder with its parents, then the take folder of that (checked) name; a folder
// that exists already is an error.
base::Result<std::filesystem::path> new_named_dir(std::string_view name);
base::Result<std::filesystem::path> new_named_dir(const std::filesystem::path& library, std::string_view name);

// The finished recording's project: the clicks in the kept range (when it spans a second or
// more) make the automatic zooms, and what lies outside the range is split off and removed.
// Saved as project.json in the take folder.
struct Recorded {
    std::filesystem::path dir;
    double duration = 0;  // seconds
    double kept_start = 0;
    double kept_end = 0;
    uint32_t width = 0;  // pixels
    uint32_t height = 0;
};
base::Result<quillora_core::project::Project> create_project(const Recorded& take);
// The same project, not saved.
quillora_core::project::Project recorded_project(const Recorded& take);

// Every read–change–write of a take's "project.json" in our processes holds this: an flock on
// ".project.lock" in the take folder, held for that step only and never across another wait.
base::Result<base::file_lock::File> lock_project(const std::filesystem::path& dir);

}  // namespace quillora::takes
