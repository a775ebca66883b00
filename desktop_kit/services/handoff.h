#pragma once
// Small requests between the maker's apps through files: the sender writes
// "<receiving app>-<purpose>.json" in the maker's folder "handoff" and starts the receiver,
// which takes the file (reads and deletes it). Hand-offs older than an hour are ignored.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_read.h"
#include "base/result.h"

namespace desktop_kit::handoff {

inline constexpr uint64_t stale_after = 3600;  // seconds; older hand-offs are ignored

// The hand-off folder; none without a configuration folder.
std::optional<std::filesystem::path> folder();
std::optional<std::filesystem::path> path(std::string_view app, std::string_view purpose);
std::filesystem::path path_in(const std::filesystem::path& folder, std::string_view app, std::string_view purpose);

// Pretty JSON, members sorted by key at every level, no line feed at the end.
std::string to_text(const base::json::Value& value);

// Writes the value (an object gets "from" and "at", the time in Unix seconds) whole under a
// temporary name and renames it into place, so a reader never sees half of it. Answers the file.
base::Result<std::filesystem::path> send(std::string_view app, std::string_view purpose, std::string_view from,
                                         base::json::Value value);
base::Result<std::filesystem::path> send_in(const std::filesystem::path& folder, std::string_view app,
                                            std::string_view purpose, std::string_view from,
                                            base::json::Value value, uint64_t now);

// This app's hand-off for the purpose, consumed: the file is claimed by a rename before it is
// read, so a hand-off sent meanwhile stays for the next take. None when there is none, it isn't
// JSON, has no whole non-negative "at" or is stale; every file claimed is deleted.
std::optional<base::json::Value> take(std::string_view app, std::string_view purpose);
std::optional<base::json::Value> take_in(const std::filesystem::path& folder, std::string_view app,
                                         std::string_view purpose, uint64_t now);

}  // namespace desktop_kit::handoff
