#pragma once
// The editor's copies of recordings whose several sound tracks the preview plays mixed into one:
// a copy carries the picture again, so it is kept out of the take, in the user's cache folder,
// within a bound on the total. A copy is named after its take's folder and carries the
// recording's modification time, so a recording changed since (compacted, a sound mixed in) is
// known to need a new one; a file beside it names the take, and its own time is the copy's
// last use, by which the oldest go first.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace quillora::preview_cache {

// What all copies together may take on the disk.
inline constexpr uintmax_t bound = 2'000'000'000;

// "quillora/previews" in the user's cache folder; none without one.
std::optional<std::filesystem::path> folder();
// A regular file's modification time, which a copy carries as its recording's; none for anything
// else (gone, a link, a folder).
std::optional<std::filesystem::file_time_type> modified(const std::filesystem::path& file);

struct Files {
    std::filesystem::path copy;     // the copy
    std::filesystem::path working;  // ffmpeg writes it here, held, before it is moved into place
    std::filesystem::path owner;    // names the take; its time is the copy's last use
};
Files files_of(const std::filesystem::path& cache, const std::filesystem::path& take);

// The take's copy when it was made for its recording as it is now, its use noted; none otherwise.
std::optional<std::filesystem::path> fresh(const std::filesystem::path& cache, const std::filesystem::path& take);

// Notes that the take's copy was just made, then removes other copies, least recently used
// first, until all of them fit the bound (this one stays: it is about to be played).
void made(const std::filesystem::path& cache, const std::filesystem::path& take, uintmax_t limit = bound);

// Removes the take's copy: its take went.
void forget(const std::filesystem::path& cache, const std::filesystem::path& take);

// At launch: working files of killed copies go, copies whose take is gone (or unnamed) go, and
// the rest is brought within the bound.
void tidy(const std::filesystem::path& cache, uintmax_t limit = bound);

// The take folder's copy and its working file as earlier versions kept them beside the
// recording; the working file stays while a living process writes it.
void remove_from_take(const std::filesystem::path& take);

// A take whose copy this process will make once a job on its recording ends (its compaction):
// whoever opens the take meanwhile waits for that copy instead of making one of its own.
void await(const std::filesystem::path& take);
void arrived(const std::filesystem::path& take);
bool awaited(const std::filesystem::path& take);

}  // namespace quillora::preview_cache
