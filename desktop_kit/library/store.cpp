/*
 * Keeps each library item as a JSON file of its own in one folder and goes back to the disk for
 * every listing, lookup, deletion and change check. Functions that are given no folder find it
 * through dir and hand it to their _in counterparts. Listings and lookups share read_item, so they
 * agree on which files count as items. Nothing here takes a lock: a caller that reads an item,
 * changes it and writes it back has to hold one around the whole sequence.
 */
#include "desktop_kit/library/store.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "base/files.h"
#include "base/folders.h"
#include "desktop_kit/foundation/maker_folder.h"
#include "desktop_kit/library/item_json.h"

namespace desktop_kit::library {
namespace fs = std::filesystem;

namespace {

// The entry's own modification time (a link is not followed).
std::optional<struct timespec> own_time(const fs::path& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_mtim;
}

// An error ends the walk and what was gathered so far is returned, so a missing folder gives an
// empty list.
std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    while (!ec && it != end) {
        out.push_back(it->path());
        it.increment(ec);
    }
    return out;
}

}  // namespace

// The environment value wins and is used as the folder itself; only the configuration folder gets
// "library" appended.
std::optional<fs::path> dir(std::optional<std::string_view> env_value, const std::optional<fs::path>& config) {
    // An empty value would put the items into the current folder.
    if (env_value && !env_value->empty()) return fs::path(*env_value);
    if (!config) return std::nullopt;
    return maker_folder::path(*config) / "library";
}

std::optional<fs::path> dir() {
    const char* env = std::getenv("ORVANDEL_LIBRARY");
    return dir(env ? std::optional<std::string_view>(env) : std::nullopt, base::folders::config());
}

base::Result<fs::path> require_dir() {
    auto folder = dir();
    if (!folder) return base::fail(std::string(no_folder));
    return *folder;
}

base::Result<void> write(const fs::path& folder, const Item& item) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return base::fail("Can't create " + folder.string() + ": " + ec.message());
    auto text = TRY(to_text(item));
    // Readers refuse larger files, so such an item would vanish from every listing.
    if (text.size() > max_item_bytes)
        return base::fail("These notes are too long to keep: the item would be larger than the 4 MiB the library "
                          "can read back. Nothing was changed.");
    return base::files::write_atomic(file_of(folder, item.id), text);
}

base::Result<Item> read_item(const fs::path& file) {
    // A pipe or device under an item's name would block every reader of the shared folder.
    std::error_code ec;
    // The status follows links, so a link to a regular file is accepted. When the status itself
    // fails, as for a missing file, the read below reports the error.
    if (auto st = fs::status(file, ec); !ec && !fs::is_regular_file(st))
        return base::fail(file.string() + " isn't a readable item: not a regular file");
    // A huge or endless file under an item's name would cost every listing its size.
    auto text = TRY(base::files::read(file, max_item_bytes));
    auto item = from_text(text);
    if (!item) return std::unexpected(base::context(file.string() + " isn't a readable item", item.error()));
    return item;
}

std::vector<Item> load_in(const fs::path& folder) {
    std::vector<Item> items;
    for (const fs::path& p : entries(folder)) {
        // A temporary file of a writer that was killed would stay for ever and keep changing
        // nothing but the folder's stamp.
        if (p.extension().native() == ".tmp") {
            // The writer's process id comes from the file name; a file whose name yields none, or
            // whose writer still runs, is left alone.
            if (auto pid = base::files::temporary_writer(p.filename().native()); pid && base::files::process_gone(*pid))
                ::unlink(p.c_str());
            continue;
        }
        // Exactly ".json": temporary files, "x.JSON" and a bare ".json" are no items.
        if (p.extension().native() != ".json") continue;
        if (auto item = read_item(p)) items.push_back(std::move(*item));
    }
    // Dates compare as text, which is calendar order only when padded: "2026-1-2" would be listed
    // as newer than "2026-03-05". Items without a date come last.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.date != b.date) return a.date > b.date;
        return a.updated > b.updated;
    });
    return items;
}

std::vector<Item> load_all() {
    auto folder = dir();
    return folder ? load_in(*folder) : std::vector<Item>{};
}

// Missing and unreadable items both answer none; read_item tells them apart.
std::optional<Item> get_in(const fs::path& folder, std::string_view id) {
    auto item = read_item(file_of(folder, id));
    if (!item) return std::nullopt;
    return std::move(*item);
}

std::optional<Item> get(std::string_view id) {
    auto folder = dir();
    return folder ? get_in(*folder, id) : std::nullopt;
}

base::Result<void> remove_in(const fs::path& folder, std::string_view id) {
    const fs::path file = file_of(folder, id);
    std::error_code ec;
    // Removing a file that doesn't exist sets no error, so it ends as success.
    fs::remove(file, ec);
    if (ec) return base::fail("Can't delete " + file.string() + ": " + ec.message());
    return {};
}

base::Result<void> remove(std::string_view id) {
    auto folder = dir();
    return folder ? remove_in(*folder, id) : base::Result<void>{};
}

base::Result<void> retain_in(const fs::path& folder, std::string_view app, std::string_view prefix,
                             const std::set<std::string>& keep) {
    // Works from a listing read before the first deletion. Unreadable files aren't in it and
    // therefore stay. An empty prefix covers all of the app's items. The first failed deletion
    // ends the loop, and earlier ones stand.
    for (const Item& item : load_in(folder))
        if (item.app == app && item.id.starts_with(prefix) && !keep.contains(item.id)) TRY_VOID(remove_in(folder, item.id));
    return {};
}

base::Result<void> retain(std::string_view app, std::string_view prefix, const std::set<std::string>& keep) {
    auto folder = dir();
    return folder ? retain_in(*folder, app, prefix, keep) : base::Result<void>{};
}

uint64_t stamp_in(const fs::path& folder) {
    uint64_t sum = 0;
    for (const fs::path& p : entries(folder)) {
        uint64_t e = 0;
        if (auto t = own_time(p); t && t->tv_sec >= 0)
            e = static_cast<uint64_t>(t->tv_sec) * 1000000000ull + static_cast<uint64_t>(t->tv_nsec);
        // A sum doesn't depend on the order in which the folder is walked, and the 1 makes an
        // entry count even when the rest is zero. "a.json" changed at second 1 adds (1000000000 ^
        // 6) + 1 = 1000000007.
        sum += (e ^ static_cast<uint64_t>(p.filename().native().size())) + 1;
    }
    return sum;
}

uint64_t stamp() {
    auto folder = dir();
    return folder ? stamp_in(*folder) : 0;
}

FolderStamp folder_stamp(const fs::path& folder) {
    namespace chr = std::chrono;
    FolderStamp out;
    for (fs::path& p : entries(folder)) {
        // Stays empty when the entry vanished after the walk; the entry is listed all the same.
        std::optional<fs::file_time_type> time;
        if (auto t = own_time(p)) {
            chr::sys_time<chr::nanoseconds> sys{chr::seconds(t->tv_sec) + chr::nanoseconds(t->tv_nsec)};
            time = chr::file_clock::from_sys(sys);
        }
        out.emplace_back(std::move(p), time);
    }
    // Directory order isn't fixed, so without sorting two stamps of an unchanged folder could
    // compare unequal.
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<fs::file_time_type> modified(const fs::path& path) {
    std::error_code ec;
    auto t = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return t;
}

}  // namespace desktop_kit::library
