#pragma once
// The application's bundle under its former name, Tarnwick: found once at start, and on request
// its running copies asked to end and the bundle moved to the Trash.
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quillora::old_app {

inline constexpr std::string_view bundle_name = "Tarnwick.app";
inline constexpr std::string_view executable = "Contents/MacOS/tarnwick";

// The first bundle with its executable in "/Applications", then "Applications" in the home
// folder; none when there is none, or when this process runs from inside the first one found.
std::optional<std::filesystem::path> find();
std::optional<std::filesystem::path> find_in(const std::vector<std::filesystem::path>& folders,
                                             const std::optional<std::filesystem::path>& running);

// What removal needs of the system, replaceable in tests.
struct System {
    std::function<std::vector<int>(const std::filesystem::path& exe)> processes;  // running copies
    std::function<void(int pid)> terminate;                                       // signal 15
    std::function<base::Result<void>(const std::filesystem::path&)> trash;
};
System system();

// Asks every running copy of the bundle's executable to end, then moves the bundle to the Trash
// without waiting for them. The error is the Trash's.
base::Result<void> remove(const std::filesystem::path& bundle);
base::Result<void> remove(const std::filesystem::path& bundle, const System& system);

}  // namespace quillora::old_app
