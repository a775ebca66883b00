/*
 * Keeps the mixed preview copies in one flat cache folder and decides which of them are current
 * and which go. The take's path is hashed into a file name stem shared by its copy, working file
 * and owner file, so a take's files are found without an index. Equal modification times of
 * recording and copy mean the copy is current, while the owner file's time orders eviction. What
 * lasts between runs lies in those files; memory holds just a count of awaited copies per take,
 * under one mutex.
 */
#include "app/shell/preview_cache.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "base/folders.h"
#include "base/sha256.h"
#include "base/working_files.h"

namespace quillora::preview_cache {
namespace fs = std::filesystem;

namespace {

// A working file's name ends with the copy's ending too, so a search for copies must rule out the
// working ending as well.
constexpr std::string_view copy_ending = ".mov", working_ending = ".previewing.mov", owner_ending = ".take";
// A take's path is a few hundred bytes; more is no file of ours.
constexpr size_t owner_limit = 1 << 16;

// Brings the spellings of a path to one key: "/a/b/", "/a/./b" and "/a/c/../b" all give "/a/b".
// Links are not resolved and the folder need not exist, so a take already gone still leads to its
// files.
fs::path take_key(const fs::path& take) {
    fs::path whole = take.is_absolute() ? take : fs::absolute(take);
    std::string text = whole.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

void remove_quietly(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
}

struct Kept {
    fs::path copy, owner;
    fs::file_time_type used;  // the oldest possible for a copy nobody owns
    uintmax_t size = 0;
};

// Every copy in the cache, whose working files left out.
std::vector<Kept> copies_in(const fs::path& cache) {
    std::vector<Kept> out;
    std::error_code ec;
    for (fs::directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.ends_with(copy_ending) || name.ends_with(working_ending)) continue;
        // An error of its own, so one entry whose type can't be read is skipped without ending the
        // walk.
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
        Kept k;
        k.copy = it->path();
        k.owner = cache / (name.substr(0, name.size() - copy_ending.size()) + std::string(owner_ending));
        // Without an owner file the copy sorts before the others and is evicted first.
        k.used = modified(k.owner).value_or(fs::file_time_type::min());
        k.size = base::files::held_size(k.copy) + base::files::held_size(k.owner);
        out.push_back(std::move(k));
    }
    return out;
}

// Removes from the oldest use on and stops as soon as the rest fits: with a limit of 10 and three
// copies of 4, the total of 12 drops to 8 after one. `keep` counts in the total but is passed
// over, so when it alone exceeds the limit the others go and the total stays above it.
void within_bound(const fs::path& cache, const std::optional<fs::path>& keep, uintmax_t limit) {
    auto kept = copies_in(cache);
    uintmax_t total = 0;
    for (const auto& k : kept) total += k.size;
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.used < b.used; });
    for (const auto& k : kept) {
        if (total <= limit) break;
        if (keep && k.copy == *keep) continue;
        remove_quietly(k.copy);
        remove_quietly(k.owner);
        total -= k.size;
    }
}

// Never destroyed: a take's compaction, a detached job, tells its end when it comes, which may
// be after the program's statics are torn down.
std::mutex& awaited_mutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
// Counts the jobs a take waits for, since more than one may be announced for it at once.
std::map<fs::path, int>& awaited_takes() {
    static auto* takes = new std::map<fs::path, int>;
    return *takes;
}

}  // namespace

std::optional<fs::path> folder() {
    auto cache = base::folders::cache();
    if (!cache) return std::nullopt;
    return *cache / "quillora" / "previews";
}

Files files_of(const fs::path& cache, const fs::path& take) {
    // Half of the SHA-256 digest, 32 digits: a name of fixed length without slashes, however long
    // or deep the take's path is.
    const std::string stem = base::sha256::hex(take_key(take).string()).substr(0, 32);
    return {cache / (stem + std::string(copy_ending)), cache / (stem + std::string(working_ending)),
            cache / (stem + std::string(owner_ending))};
}

std::optional<fs::file_time_type> modified(const fs::path& file) {
    std::error_code ec;
    // The status is taken without following links, so a link to a movie gives none as well.
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) return std::nullopt;
    auto time = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return time;
}

std::optional<fs::path> fresh(const fs::path& cache, const fs::path& take) {
    const auto f = files_of(cache, take);
    const auto of_recording = modified(take / "screen.mov"), of_copy = modified(f.copy);
    // Compared for equality, not for which is newer: a recording replaced by an older file needs a
    // new copy too.
    if (!of_recording || !of_copy || *of_recording != *of_copy) return std::nullopt;
    std::error_code ec;
    // Sets the last use to now. A missing owner file is written anew, as without one the copy
    // would be first to go here and removed at the next launch. If this fails, the copy can still
    // be played.
    if (fs::is_regular_file(fs::symlink_status(f.owner, ec)))
        fs::last_write_time(f.owner, fs::file_time_type::clock::now(), ec);
    else
        (void)base::files::write_atomic(f.owner, take_key(take).string());
    return f.copy;
}

void made(const fs::path& cache, const fs::path& take, uintmax_t limit) {
    const auto f = files_of(cache, take);
    (void)base::files::write_atomic(f.owner, take_key(take).string());
    // The walk builds its paths from the same `cache`, so this copy compares equal to its listed
    // path and is spared.
    within_bound(cache, f.copy, limit);
}

void forget(const fs::path& cache, const fs::path& take) {
    const auto f = files_of(cache, take);
    remove_quietly(f.copy);
    remove_quietly(f.owner);
}

void tidy(const fs::path& cache, uintmax_t limit) {
    base::working_files::remove_abandoned(
        cache, [](std::string_view name) { return name.ends_with(working_ending); },
        [](std::string_view name) { return std::string(name); });
    base::files::remove_dead_temporaries(cache);
    for (const auto& k : copies_in(cache)) {
        // A copy stays only if its owner file names a take that still has a recording and whose
        // path hashes back to this very copy.
        auto owner = base::files::read(k.owner, owner_limit, base::files::Links::Refuse);
        if (owner && !owner->empty() && base::files::is_file(fs::path(*owner) / "screen.mov") &&
            files_of(cache, *owner).copy == k.copy)
            continue;
        remove_quietly(k.copy);
        remove_quietly(k.owner);
    }
    // Owners whose copy went (evicted by another process, removed by hand).
    std::error_code ec;
    for (fs::directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.ends_with(owner_ending)) continue;
        const fs::path copy = cache / (name.substr(0, name.size() - owner_ending.size()) + std::string(copy_ending));
        std::error_code type_ec;
        if (!fs::exists(fs::symlink_status(copy, type_ec))) remove_quietly(it->path());
    }
    // Comes last, so that copies already removed above don't count and push out ones still of use.
    within_bound(cache, std::nullopt, limit);
}

void remove_from_take(const fs::path& take) {
    constexpr std::string_view old_copy = ".preview.mov", old_working = ".previewing.mov";
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(take / old_copy, ec))) remove_quietly(take / old_copy);
    base::working_files::remove_abandoned(
        take, [old_working](std::string_view name) { return name == old_working; },
        [](std::string_view name) { return std::string(name); });
}

void await(const fs::path& take) {
    std::lock_guard lock(awaited_mutex());
    ++awaited_takes()[take_key(take)];
}

void arrived(const fs::path& take) {
    std::lock_guard lock(awaited_mutex());
    auto& takes = awaited_takes();
    auto found = takes.find(take_key(take));
    // The entry goes with the last job: after two calls of await, the first arrival leaves 1 and
    // the second removes it. An arrival nobody announced changes nothing.
    if (found != takes.end() && --found->second <= 0) takes.erase(found);
}

bool awaited(const fs::path& take) {
    std::lock_guard lock(awaited_mutex());
    return awaited_takes().contains(take_key(take));
}

}  // namespace quillora::preview_cache
