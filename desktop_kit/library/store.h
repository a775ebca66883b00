#pragma once
// The library folder on disk, shared with the maker's other apps with no lock, no index and
// no server: one whole-file write per item through a temporary file and a rename, listing in
// a fixed order, and cheap change stamps for views to poll. Nothing is kept between calls.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "desktop_kit/library/item.h"

namespace desktop_kit::library {

// The error of every changing operation when there is no library folder.
inline constexpr std::string_view no_folder = "no settings folder on this computer";

// "ORVANDEL_LIBRARY" when set and not empty, else "library" in the maker's folder of the
// configuration folder; none without either.
std::optional<std::filesystem::path> dir();
std::optional<std::filesystem::path> dir(std::optional<std::string_view> env_value,
                                         const std::optional<std::filesystem::path>& config);
// The folder, or the error `no_folder`.
base::Result<std::filesystem::path> require_dir();

// Writes the item's file as it is (no merge, `updated` untouched), creating the folder. The
// temporary file is unique to this write and flushed before the rename, so neither a second
// writer in this process nor a power loss can leave a torn item. An item larger than readers
// accept (max_item_bytes) is refused before anything is written.
base::Result<void> write(const std::filesystem::path& folder, const Item& item);

// Far above any real item (a few KiB); a larger file counts as unreadable.
inline constexpr size_t max_item_bytes = 4 << 20;

// One item file: the system's error when it can't be read, the JSON reader's when it is no item.
base::Result<Item> read_item(const std::filesystem::path& file);

// Every readable item, newest date first (byte order of the texts), then latest `updated`;
// unreadable files are passed over. Never fails: a missing folder lists as empty. Temporary
// files of this program's writers that no longer run are removed on the way.
std::vector<Item> load_in(const std::filesystem::path& folder);
std::vector<Item> load_all();

std::optional<Item> get(std::string_view id);
std::optional<Item> get_in(const std::filesystem::path& folder, std::string_view id);

// A missing file counts as removed.
base::Result<void> remove(std::string_view id);
base::Result<void> remove_in(const std::filesystem::path& folder, std::string_view id);

// Removes every item of the app whose id starts with the prefix and is not kept.
base::Result<void> retain(std::string_view app, std::string_view prefix, const std::set<std::string>& keep);
base::Result<void> retain_in(const std::filesystem::path& folder, std::string_view app, std::string_view prefix,
                             const std::set<std::string>& keep);

// A number that changes when an entry of the folder is added, removed, renamed or touched:
// the sum over entries of (modification time in ns XOR name length) + 1. 0 for no folder.
uint64_t stamp();
uint64_t stamp_in(const std::filesystem::path& folder);

// Every entry of a folder with its own modification time, sorted; compared whole.
using FolderStamp = std::vector<std::pair<std::filesystem::path, std::optional<std::filesystem::file_time_type>>>;
FolderStamp folder_stamp(const std::filesystem::path& folder);

// The file's modification time (links followed), or none.
std::optional<std::filesystem::file_time_type> modified(const std::filesystem::path& path);

}  // namespace desktop_kit::library
