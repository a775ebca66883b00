#pragma once
// The takes as the shared media library sees them: one "quillora" item per take folder, kept in
// step with the takes library. Every write goes through the merge, so what a person or another
// app set on an item (a status by hand, tags, links, notes) survives. Nothing here reports an
// error: a failed read counts as absent and a failed write is tried again at the next sync.
#include <filesystem>

#include "desktop_kit/library/store.h"

namespace quillora::library {

// The takes library folder's entries with their modification times, sorted; compared whole by
// the watch, which syncs only when it changed.
desktop_kit::library::FolderStamp stamp();

// Publishes one take folder: recording without "project.json", polishing with it, ready once an
// export exists (dated by the newest export). A path that is no folder loses its item.
void sync_take(const std::filesystem::path& folder);

// Publishes every take that has a recording and removes the items of take folders that are
// gone. A takes library that can't be listed removes nothing.
void sync_all();

// Publishes a take whose recording is starting: status recording, no files yet.
void recording(const std::filesystem::path& folder);

}  // namespace quillora::library
