/*
 * Finds the takes library, lists what is in it, and makes take folders and their projects. The
 * library path comes from the environment or from a base folder whose older names are repaired on
 * first use; listing, name checks and folder making start from that path or from one the caller
 * passes. Only the resolved path is kept in memory: the folders on disk are the state, and other
 * processes may change them between two calls. So a name is claimed by creating its folder, not by
 * looking first, and a project is saved under the take's lock.
 */
#include "app/shell/takes.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>

#include "app/shell/name_chars.h"
#include "app/shell/take_hold.h"
#include "base/files.h"
#include "base/folders.h"
#include "base/text.h"
#include "core/clips.h"
#include "core/events.h"

namespace quillora::takes {
namespace fs = std::filesystem;
using quillora_core::project::Project;

namespace {

constexpr std::string_view library_name = "Quillora";
// The letter case that earlier versions gave the library folder.
constexpr std::string_view earlier_library_name = "quillora";
// The library folder under the application's former name.
constexpr std::string_view former_library_name = "Tarnwick";

// Decodes and encodes again one character at a time, so the result can be longer than the input;
// the reserve is only a starting size. The text is for showing and sorting: to open the folder use
// Entry::dir, which keeps the real bytes.
std::string lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size();) name_chars::append_utf8(out, base::text::next(bytes, at));
    return out;
}

// Whether anything, a dangling link aside, is at the path.
bool is_there(const fs::path& p) {
    std::error_code ec;
    // Any error in reading the status also answers false, so true means something was really found
    // there.
    return fs::status(p, ec).type() != fs::file_type::not_found && !ec;
}

// An empty value would make every take folder relative to whatever the current folder is.
base::Result<void> usable(const fs::path& library) {
    if (library.empty()) return base::fail("QUILLORA_LIBRARY is empty, so there is no takes library folder");
    return {};
}

base::Error system_error(const std::error_code& ec) { return {ec.message()}; }

// Creates the folder only when nothing is there yet: false when something is.
base::Result<bool> make_new_folder(const fs::path& dir) {
    std::error_code ec;
    // An existing folder gives false with no error, an existing file gives file_exists; both end
    // as false here. Since creating is itself the test, of two processes asking for one name only
    // one gets true.
    bool made = fs::create_directory(dir, ec);
    if (ec == std::errc::file_exists) return false;
    if (ec) return std::unexpected(system_error(ec));
    return made;
}

base::Result<void> make_library(const fs::path& library) {
    TRY_VOID(usable(library));
    std::error_code ec;
    // Its return value is false when the library already exists, which is no failure, so only the
    // error code counts.
    fs::create_directories(library, ec);
    if (ec) return std::unexpected(system_error(ec));
    return {};
}

fs::path movies_base() {
    if (auto videos = base::folders::videos()) return *videos;
    if (auto home = base::folders::home()) return *home / "Movies";
    // With neither folder known, the library ends up relative to the current folder.
    return "Movies";
}

}  // namespace

// Compares the names as the folder lists them: on a disk that ignores letter case, asking whether
// `right` exists would also find `wrong`. The rename waits until the whole folder is read, since
// `right` may be listed after `wrong`, and where both exist neither is touched.
void recased(const fs::path& parent, std::string_view wrong, std::string_view right) {
    std::error_code ec;
    fs::directory_iterator it(parent, ec);
    if (ec) return;
    bool has_wrong = false;
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name == right) return;
        if (name == wrong) has_wrong = true;
    }
    if (has_wrong) fs::rename(parent / wrong, parent / right, ec);
}

fs::path moved_into_place(const fs::path& from, const fs::path& to) {
    if (is_there(to) || !is_there(from)) return to;
    std::error_code ec;
    fs::rename(from, to, ec);
    // When the rename fails the old folder stays in use, so its takes still show.
    return ec ? from : to;
}

// The order matters where both old folders exist: the letter case is repaired first, so "Quillora"
// is there and "Tarnwick" stays where it is. The other way round, "Tarnwick" would take the name
// and the takes in "quillora" would be left out.
fs::path resolved_library(const fs::path& base) {
    recased(base, earlier_library_name, library_name);
    return moved_into_place(base / former_library_name, base / library_name);
}

fs::path library() {
    // A variable set to nothing gives an empty path: list() then answers no takes, and making a
    // folder fails in usable().
    if (const char* set = std::getenv("QUILLORA_LIBRARY")) return fs::path(set);
    // Never destroyed: detached jobs (a compaction, a recovery) ask for it while the program ends.
    static const auto* resolved = new fs::path(resolved_library(movies_base()));
    return *resolved;
}

namespace {

// What the take holds on disk: everything in its folder, the recording also when a link leads
// to it.
uint64_t held(const fs::path& dir) {
    uint64_t total = base::files::held_size(dir);
    const fs::path recording = dir / "screen.mov";
    struct stat st{};
    // A link's target is added by hand; a plain recording is already in the total. lstat has to
    // see the link before stat overwrites `st` with the target's data. st_blocks counts units of
    // 512 bytes whatever the disk's block size: 8 blocks are 4096 bytes.
    if (::lstat(recording.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(recording.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode))
        total += static_cast<uint64_t>(st.st_blocks) * 512;
    return total;
}

}  // namespace

std::vector<Entry> list() { return list(library()); }

std::vector<Entry> list(const fs::path& library) {
    std::vector<Entry> entries;
    if (library.empty()) return entries;
    std::error_code ec;
    fs::directory_iterator it(library, ec);
    if (ec) return entries;
    // Stepping with an error code makes a read error midway end the list with the takes found so
    // far, instead of throwing.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path dir = it->path();
        const fs::path recording = dir / "screen.mov";
        std::error_code type_ec;
        // Follows links, so a linked recording counts as a take. A failed check skips the entry.
        if (!fs::is_regular_file(recording, type_ec)) continue;
        Entry e;
        if (auto project = Project::load(dir / "project.json")) e.project = std::move(*project);
        e.dir = dir;
        e.name = lossy(dir.filename().string());
        e.size = held(dir);
        // Asked only without a project, so a take that has one shows false even while a process
        // holds it.
        if (!e.project) e.being_written = take_held(dir);
        entries.push_back(std::move(e));
    }
    // A longer name sorts above its own beginning, so "14.05.09 2" comes before "14.05.09".
    // Folders whose names look alike after lossy() keep the order in which they were read.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name > b.name; });
    return entries;
}

base::Result<std::string> check_name(std::string_view name) { return check_name(name, library()); }

base::Result<std::string> check_name(std::string_view name, const fs::path& library) {
    const std::string_view trimmed = base::text::trim(name);
    const size_t length = base::text::length(trimmed);
    // The length test comes first because front() must not be called on an empty name.
    if (length < 1 || length > 100 || trimmed.front() == '.')
        return base::fail("the name is 1 to 100 characters and doesn't start with a dot");
    for (size_t at = 0; at < trimmed.size();) {
        char32_t c = base::text::next(trimmed, at);
        if (name_chars::is_forbidden(c) || name_chars::is_control(c)) return base::fail(R"(the name can't have / \ : * ? " < > | in it)");
    }
    // Without a library nothing exists in it; making the folder then says why.
    if (!library.empty() && is_there(library / trimmed))
        return base::fail("there is already a take named " + std::string(trimmed));
    return std::string(trimmed);
}

base::Result<fs::path> new_dir() { return new_dir(library(), std::time(nullptr)); }

base::Result<fs::path> new_dir(const fs::path& library, std::time_t now) {
    TRY_VOID(make_library(library));
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", &local);
    // Two recordings within one second must not share a folder: the second would overwrite
    // the first one's files.
    for (unsigned n = 1;; ++n) {
        fs::path dir = library / (n == 1 ? std::string(stamp) : std::string(stamp) + " " + std::to_string(n));
        // TRY leaves the function on any error but a taken name, so a full disk can't keep the
        // loop running. A second recording at 14:05:09 gets false for the plain stamp and then
        // tries the one ending in " 2".
        if (TRY(make_new_folder(dir))) return dir;
    }
}

base::Result<fs::path> new_named_dir(std::string_view name) { return new_named_dir(library(), name); }

base::Result<fs::path> new_named_dir(const fs::path& library, std::string_view name) {
    // Whatever a caller passes, the folder stays directly inside the library.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
        return base::fail("\"" + std::string(name) + "\" is not a folder name");
    TRY_VOID(make_library(library));
    // Joining a name that starts with a slash would drop the library from the path; the check
    // above rules that out.
    fs::path dir = library / name;
    // Unlike new_dir, a taken name is an error here and the caller picks another, as import does.
    if (!TRY(make_new_folder(dir))) return std::unexpected(system_error(std::make_error_code(std::errc::file_exists)));
    return dir;
}

Project recorded_project(const Recorded& take) {
    // A missing or unreadable event file counts as no events, so the project is still made, only
    // without clicks.
    auto log = quillora_core::events::load(take.dir / "events.json").value_or(quillora_core::events::EventLog{});

    // A range under a second, the default 0 to 0 included, counts as no choice: all clicks stay
    // and nothing is cut.
    const bool kept = take.kept_end - take.kept_start >= 1;
    if (kept)
        std::erase_if(log.clicks, [&](const auto& c) { return !(take.kept_start <= c.t && c.t < take.kept_end); });

    // The clicks must be filtered before this, because the zooms are made from the log passed in.
    // With 2 to 8 kept of 10 seconds, a click at 2 counts and one at 8 doesn't.
    Project project = Project::create(take.width, take.height, log, take.duration);
    if (kept) {
        namespace clips = quillora_core::clips;
        // In that example the splits fall at 2 and 8, and 0 to 2 and 8 to 10 are removed. A part
        // is removed only when its split succeeded.
        if (clips::split(project.splits, take.duration, take.kept_start)) clips::remove(project.removed, 0, take.kept_start);
        if (clips::split(project.splits, take.duration, take.kept_end))
            clips::remove(project.removed, take.kept_end, take.duration);
    }
    return project;
}

base::Result<Project> create_project(const Recorded& take) {
    Project project = recorded_project(take);
    // Taken after the project is built, so reading the events doesn't lengthen the hold. `held`
    // has to live until the save is done.
    auto held = TRY(lock_project(take.dir));
    TRY_VOID(project.save(take.dir / "project.json"));
    return project;
}

// The lock lasts as long as the returned File, so keep it in a named variable until the write is
// over.
base::Result<base::file_lock::File> lock_project(const fs::path& dir) {
    auto file = TRY(base::file_lock::open(dir / ".project.lock"));
    TRY_VOID(base::file_lock::lock(file));
    return file;
}

}  // namespace quillora::takes
