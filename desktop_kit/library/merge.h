#pragma once
// Writes that keep what people added: an app's report is merged with the stored item (tags,
// links, notes, address and a status set by hand survive; an unchanged report writes nothing;
// a report never moves the status back), and the edits by hand that write straight away.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "desktop_kit/library/item.h"
#include "desktop_kit/library/write_lock.h"

namespace desktop_kit::library {

// Merges the item with what is stored under its id and writes it when anything changed;
// answers the item as stored. Its `auto` becomes its status. Every read-change-write here
// holds the folder's write lock (write_lock.h).
base::Result<Item> upsert(Item item);
base::Result<Item> upsert_in(const std::filesystem::path& folder, Item item);
// The same for a caller that holds the write lock already.
base::Result<Item> upsert_held(const WriteLock& held, const std::filesystem::path& folder, Item item);

// Status by hand: manual, dated today (without a time), `auto` kept.
base::Result<void> set_status(std::string_view id, Status status);
base::Result<void> set_status_in(const std::filesystem::path& folder, std::string_view id, Status status);
// "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM" after trimming; posts are moved in their own app.
base::Result<void> set_date(std::string_view id, std::string_view text);
base::Result<void> set_date_in(const std::filesystem::path& folder, std::string_view id, std::string_view text);
// Each tag trimmed, empty ones dropped, order and repeats kept.
base::Result<void> set_tags(std::string_view id, const std::vector<std::string>& tags);
base::Result<void> set_tags_in(const std::filesystem::path& folder, std::string_view id,
                               const std::vector<std::string>& tags);
base::Result<void> set_notes(std::string_view id, std::string_view text);
base::Result<void> set_notes_in(const std::filesystem::path& folder, std::string_view id, std::string_view text);

// Media files not yet in the library become "library" items, ready, dated today; files of
// unknown kind and files any item holds already are passed over. Answers the added items; a
// file named again in the same call (by another path too) answers its item again.
base::Result<std::vector<Item>> add_files(const std::vector<std::filesystem::path>& paths);
base::Result<std::vector<Item>> add_files_in(const std::filesystem::path& folder,
                                             const std::vector<std::filesystem::path>& paths);

// A path's components as `same_path` compares them: repeated separators, "." after the first
// component and a trailing separator make no difference. `out` is reused, to spare allocations
// where many paths are compared.
void path_components(std::string_view path, std::vector<std::string_view>& out);
// Equal component by component.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// Equal component by component, or resolving to the same existing file.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace desktop_kit::library
