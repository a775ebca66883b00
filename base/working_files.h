#pragma once
// Working files that a program (ffmpeg) writes under a hidden name before the result is moved
// into place. The process that makes one holds a lock on it for as long as it works on it, so
// a working file nobody holds was left by a process that ended (killed, crashed) and may go.
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/file_lock.h"
#include "base/result.h"

namespace base::working_files {

// Held while the handle lives; the lock goes with the handle or the process.
using Hold = file_lock::File;

// Creates the file when it is missing (a leftover is taken over) and holds it. Another living
// holder is an error.
Result<Hold> hold(const std::filesystem::path& path);

// Removes the files of the folder whose names `belongs` accepts, grouped by `group` (files of
// one group go together, and stay while any of them is held). Errors leave files in place.
void remove_abandoned(const std::filesystem::path& folder, const std::function<bool(std::string_view name)>& belongs,
                      const std::function<std::string(std::string_view name)>& group);

// Removes the held file, when the path still names it, then lets it go: nobody finds the name
// unheld before it is gone.
void let_go(Hold held, const std::filesystem::path& path);

}  // namespace base::working_files
