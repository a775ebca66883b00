#pragma once
// Files the person chooses in the editor (a background picture, a song) are copied into the take
// folder under a new name, so the take keeps working when the original moves.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "ui/signal.h"

namespace quillora::editor {

// Copies `file` into `folder` as "{prefix}-{milliseconds since 1970}.{extension}" (the
// extension's ASCII letters lower-cased; "bin" when there is none or it is not UTF-8),
// replacing a file of that name. Answers the new name, or the copy's error.
base::Result<std::string> adopt_file(const std::filesystem::path& folder, const std::filesystem::path& file,
                                     std::string_view prefix);

// `adopt_file` on the blocking pool, so a large file never stalls the window: `busy` is set while
// it copies, and `done` gets the outcome on the UI thread (not when the caller's component has
// gone). Runs as a task of the current component.
void adopt_file_in_background(const std::filesystem::path& folder, const std::filesystem::path& file,
                              std::string prefix, ui::Signal<bool> busy,
                              std::function<void(base::Result<std::string>)> done);

// The text of a file name's bytes with every byte that is not UTF-8 replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace quillora::editor
