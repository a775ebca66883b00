#pragma once
// The mark of running exports: every export holds a shared lock on one file in the data folder
// for as long as it runs, so work that should give way to it (a compaction) sees the exports of
// every process, the window's and the tool server's alike. The lock goes with its handle or its
// process, so a killed export never leaves the mark behind.
#include <filesystem>
#include <optional>

#include "base/file_lock.h"

namespace quillora_export::export_mark {

// "exporting.lock" in the data folder ("Tarnwick" in the user's configuration folder).
std::filesystem::path file();

// Marks one export for as long as the handle lives. None when the mark can't be made; the
// export then runs unmarked rather than not at all. Without a data folder there is no mark: the
// window makes the folder when it starts, before it can compact anything.
std::optional<base::file_lock::File> hold(const std::filesystem::path& file);

// Whether any export holds the mark. A mark file that can't be opened (no data folder yet)
// counts as none, so nothing waits on it for good.
bool held(const std::filesystem::path& file);

}  // namespace quillora_export::export_mark
