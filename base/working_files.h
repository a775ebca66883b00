#pragma once
// Working files that a program (ffmpeg) writes under a hidden name before the result is moved
// into place. The process that makes one holds a lock on it for as long as it works on it, so
// a working file nobody holds was left by a process that ended (killed, crashed) and may go.
// They are opened by the rule of file_lock.h: never through a link, never waiting on a pipe.
#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>

#include "base/file_lock.h"
#include "base/result.h"

namespace base::working_files {

// Held while the handle lives; the lock goes with the handle or the process. Only while it is
// held does the file count as this process's own (remove_own).
struct Hold {
    file_lock::File file;

    Hold() = default;
    explicit Hold(file_lock::File file) : file(std::move(file)) {}
    Hold(Hold&&) noexcept = default;
    Hold& operator=(Hold&& other) noexcept;
    ~Hold();
    // The open file, for file_lock's functions.
    operator const file_lock::File&() const { return file; }
};

// Creates the file when it is missing (a leftover regular file is taken over) and holds it.
// Anything but a regular file at the name, or another living holder, is an error.
Result<Hold> hold(const std::filesystem::path& path);

// Moves the held file at `path` over `target` in one step, only while `path` still names that
// very file: whatever was put in its place (a link) is never moved there. Once moved, it is no
// longer a working file of this process.
Result<void> move_into_place(const Hold& held, const std::filesystem::path& path, const std::filesystem::path& target);

// Removes the files of the folder whose names `belongs` accepts, grouped by `group` (files of
// one group go together, and stay while any of them is held). Only regular files go: a link,
// pipe or folder of such a name stays, and so does every file of a group when one of its files
// can't be opened or locked.
void remove_abandoned(const std::filesystem::path& folder, const std::function<bool(std::string_view name)>& belongs,
                      const std::function<std::string(std::string_view name)>& group);

// Removes the held file, when the path still names it, then lets it go: nobody finds the name
// unheld before it is gone.
void let_go(Hold held, const std::filesystem::path& path);

// Removes every working file this process still holds and that its name still names, for a
// process about to end without unwinding (a stop that can't wait for its writers): what they
// would have removed isn't left for a later cleaner. A file let go, moved into place or replaced
// since stays, even when a later file under its name has the same identity (a reused inode).
void remove_own();

}  // namespace base::working_files
