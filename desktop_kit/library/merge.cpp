/*
 * Changes stored items in two ways: by merging an app's report into what is on disk, and by
 * applying a single edit made by hand. Both read the item, change it and write it while the
 * folder's write lock is held. The edits go through one helper, edit, while upsert_held contains
 * the merge rules. Functions without a folder argument look the folder up and pass on to their
 * `_in` counterparts. add_files_in builds new items and stores them through the same merge, using
 * the path comparisons at the end to recognise files it has met.
 */
#include "desktop_kit/library/merge.h"

#include <algorithm>
#include <functional>
#include <system_error>

#include "base/text.h"
#include "desktop_kit/foundation/dates.h"
#include "desktop_kit/library/store.h"

namespace desktop_kit::library {
namespace fs = std::filesystem;

namespace {

// Reads, changes and writes one item under the lock; the change never merges.
base::Result<void> edit(const fs::path& folder, std::string_view id, const std::function<base::Result<void>(Item&)>& change) {
    // Taken before the read, so that no other holder of the lock can write between the read and
    // the write and have its change overwritten.
    const WriteLock hold = lock_for_writing(folder);
    Item item = TRY(read_item(file_of(folder, id)));
    // A refused change returns here, before the time stamp and the write, so the stored file stays
    // as it was.
    TRY_VOID(change(item));
    item.updated = now();
    return write(folder, item);
}

}  // namespace

base::Result<Item> upsert_in(const fs::path& folder, Item n) {
    // The lock file lives in the folder, so the folder comes first; a failure shows in the write.
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The temporary lock lives until the end of this full expression, so it covers the whole
    // merge.
    return upsert_held(lock_for_writing(folder), folder, std::move(n));
}

// The unnamed lock parameter is not used; it makes the caller show that it holds one. Below, n is
// the report being completed and s the stored item.
base::Result<Item> upsert_held(const WriteLock&, const fs::path& folder, Item n) {
    auto stored = read_item(file_of(folder, n.id));
    // Recorded before the merge can replace n.status, so it remembers what the app said even when
    // the stored status wins.
    n.auto_status = n.status;
    if (!stored) {
        n.updated = now();
        TRY_VOID(write(folder, n));
        return n;
    }
    const Item& s = *stored;
    // The report's tags come first and the stored ones it lacks follow: stored {a, b} and reported
    // {b} give {b, a}. The changed order alone makes the item differ, and so be written.
    for (const auto& tag : s.tags)
        if (std::find(n.tags.begin(), n.tags.end(), tag) == n.tags.end()) n.tags.push_back(tag);
    // Where both have a link to the same target, the report's label and app are kept.
    for (const Link& link : s.links)
        if (std::none_of(n.links.begin(), n.links.end(), [&](const Link& l) { return l.target == link.target; }))
            n.links.push_back(link);
    if (n.notes.empty()) n.notes = s.notes;
    if (!n.url) n.url = s.url;
    // A report of what the app reported last keeps what the person chose since; a report
    // never moves an item backwards. Posts follow their writer alone.
    if (!is_post(n.kind) && (s.auto_status == n.status || s.status >= n.status)) {
        n.status = s.status;
        n.manual = s.manual;
        n.date = s.date;
    }
    // Takes the time out of the comparison; otherwise a report that changes nothing would still be
    // written.
    n.updated = s.updated;
    if (n == s) return n;
    n.updated = now();
    TRY_VOID(write(folder, n));
    return n;
}

base::Result<Item> upsert(Item item) { return upsert_in(TRY(require_dir()), std::move(item)); }

base::Result<void> set_status_in(const fs::path& folder, std::string_view id, Status status) {
    return edit(folder, id, [&](Item& item) -> base::Result<void> {
        item.status = status;
        // auto_status is left alone, so that the app repeating its last report does not undo this
        // choice.
        item.manual = true;
        item.date = today();
        return {};
    });
}

base::Result<void> set_status(std::string_view id, Status status) {
    return set_status_in(TRY(require_dir()), id, status);
}

base::Result<void> set_date_in(const fs::path& folder, std::string_view id, std::string_view text) {
    const std::string_view date = base::text::trim(text);
    // Checked before edit, so a malformed date costs neither the lock nor a read.
    const bool ok = (date.size() == 16 && dates::parse_minute(date)) || (date.size() == 10 && dates::parse_day(date));
    if (!ok) return base::fail("a date is like 2026-11-05 or 2026-11-05T09:00, not " + std::string(date));
    return edit(folder, id, [&](Item& item) -> base::Result<void> {
        // Has to wait until the item is read, as the id does not tell its kind.
        if (is_post(item.kind)) return base::fail("a post's date is in its own file: move it in Fennoway");
        item.date = std::string(date);
        return {};
    });
}

base::Result<void> set_date(std::string_view id, std::string_view text) {
    return set_date_in(TRY(require_dir()), id, text);
}

base::Result<void> set_tags_in(const fs::path& folder, std::string_view id, const std::vector<std::string>& tags) {
    return edit(folder, id, [&](Item& item) -> base::Result<void> {
        // The list is replaced, not merged. A tag removed here comes back if the app's next report
        // still carries it.
        item.tags.clear();
        for (const auto& tag : tags)
            if (auto t = base::text::trim(tag); !t.empty()) item.tags.emplace_back(t);
        return {};
    });
}

base::Result<void> set_tags(std::string_view id, const std::vector<std::string>& tags) {
    return set_tags_in(TRY(require_dir()), id, tags);
}

base::Result<void> set_notes_in(const fs::path& folder, std::string_view id, std::string_view text) {
    return edit(folder, id, [&](Item& item) -> base::Result<void> {
        item.notes = std::string(base::text::trim(text));
        return {};
    });
}

base::Result<void> set_notes(std::string_view id, std::string_view text) {
    return set_notes_in(TRY(require_dir()), id, text);
}

base::Result<std::vector<Item>> add_files_in(const fs::path& folder, const std::vector<fs::path>& paths) {
    // Listed once, before any path is looked at: this list decides which files are known.
    const std::vector<Item> known = load_in(folder);
    std::vector<Item> added;
    // The files added so far in this call, with their items: a file named again, by the same
    // path, another spelling of it or a link to it, is that item again.
    std::vector<std::pair<fs::path, size_t>> earlier;
    for (const fs::path& path : paths) {
        auto kind = kind_of(path);
        if (!kind) continue;
        const bool held = std::any_of(known.begin(), known.end(), [&](const Item& item) {
            return std::any_of(item.files.begin(), item.files.end(), [&](const File& f) { return same_file(f.path, path); });
        });
        if (held) continue;
        auto again = std::find_if(earlier.begin(), earlier.end(), [&](const auto& e) { return same_file(e.first, path); });
        if (again != earlier.end()) {
            // Repeats the item in the answer without storing it a second time.
            added.push_back(added[again->second]);
            continue;
        }
        // kind_of yields only Video, Audio or Image, so what remains here is an image.
        const Role role = *kind == Kind::Video ? Role::Video : *kind == Kind::Audio ? Role::Audio : Role::Image;
        const std::string title = path.has_filename() ? lossy(path.stem()) : std::string();
        // The id contains the path as spelled, so two spellings of one file would become two items
        // without the checks above.
        Item item = Item::create("library:" + lossy(path), "library", *kind, title, Status::Ready).with_file(path, role);
        // A failure ends the call, but items stored in earlier rounds remain in the folder.
        added.push_back(TRY(upsert_in(folder, std::move(item))));
        // An index stays valid when `added` grows and moves its elements; a pointer would not.
        earlier.emplace_back(path, added.size() - 1);
    }
    return added;
}

base::Result<std::vector<Item>> add_files(const std::vector<fs::path>& paths) {
    return add_files_in(TRY(require_dir()), paths);
}

// "/a//b/./c/" gives "/", "a", "b", "c". A leading "." is kept, so "./a" and "a" differ, and ".."
// is not resolved. The parts are views into s, which must outlive them.
void path_components(std::string_view s, std::vector<std::string_view>& out) {
    out.clear();
    if (s.starts_with('/')) out.push_back("/");
    size_t at = 0;
    // The last round sets `at` to size + 1, which ends the loop; a trailing separator only adds an
    // empty part, which is dropped.
    while (at <= s.size()) {
        size_t end = s.find('/', at);
        if (end == std::string_view::npos) end = s.size();
        const std::string_view part = s.substr(at, end - at);
        if (!part.empty() && !(part == "." && !(out.empty() && at == 0))) out.push_back(part);
        at = end + 1;
    }
}

bool same_path(const fs::path& a, const fs::path& b) {
    std::vector<std::string_view> ca, cb;
    path_components(a.native(), ca);
    path_components(b.native(), cb);
    return ca == cb;
}

bool same_file(const fs::path& a, const fs::path& b) {
    // The comparison of spellings comes first, as it needs no disk access and also works for files
    // that do not exist.
    if (same_path(a, b)) return true;
    std::error_code ea, eb;
    const fs::path ca = fs::canonical(a, ea), cb = fs::canonical(b, eb);
    // Both errors must be checked: canonical returns an empty path on failure, so two different
    // missing files would otherwise compare equal.
    return !ea && !eb && ca == cb;
}

}  // namespace desktop_kit::library
