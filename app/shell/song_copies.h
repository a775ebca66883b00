#pragma once
// The copies of songs the editor put in a take folder ("music-{milliseconds}.{extension}"). A
// song removed from the take leaves its copy behind while Undo may bring it back; once no song of
// the take uses it and nothing can bring it back (the take was closed, or a launch came since),
// the copy goes, so it no longer fills the disk or counts in the take's size.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/project.h"

namespace quillora::takes::song_copies {

// Whether the file name is one the editor gives a song's copy.
bool is_copy(std::string_view name);

// Removes the take's song copies that neither `open` (the document as the closed editor had it)
// nor the take's "project.json" uses. Nothing goes when "project.json" can't be read: what it
// uses is unknown. With `older_than`, a copy changed since then stays: it may be a song being
// added in a window that has just opened the take.
void remove_unused(const std::filesystem::path& take, const quillora_core::project::Project* open = nullptr,
                   std::optional<std::filesystem::file_time_type> older_than = std::nullopt);

}  // namespace quillora::takes::song_copies
