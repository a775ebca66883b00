#pragma once
// The self-update's steps that depend on the system: what an update is here (one executable in
// a gzip tar archive), unpacking it, copying it beside the running one and signatures.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace desktop_kit::self_update::platform {

// Whether a download of this name can be an update of this build.
bool update_name(std::string_view file_name);
// The canonical path of the running executable.
std::optional<std::filesystem::path> running_executable();
// Whether an executable at this path may replace itself (not an AppImage or system package).
bool replaceable(const std::filesystem::path& executable, const std::filesystem::path& folder);
// Unpacks the download into `mount`; the error is the unpacker's text.
base::Result<void> attach(const std::filesystem::path& download, const std::filesystem::path& mount);
void detach(const std::filesystem::path& mount);
// The new build inside `mount`: its one regular executable, named `name`; none when there is
// none, when it has another name or when there are several.
std::optional<std::filesystem::path> find_app(const std::filesystem::path& mount, const std::filesystem::path& name);
// Copies the new build to `staged` with its mode, flushed to disk.
base::Result<void> copy(const std::filesystem::path& app, const std::filesystem::path& staged);
// The command that starts the new version at the end of the swap script.
std::string_view open_command();

}  // namespace desktop_kit::self_update::platform
