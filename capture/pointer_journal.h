#pragma once
// The pointer's samples and clicks written to the take folder while the recording runs, so a
// recording whose process is killed keeps its pointer: a hidden working file of whole lines,
// appended twice a second by a thread of its own. The take's recovery turns it into
// `events.json`; a Stop writes `events.json` from the samples in memory and removes it.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "capture/pointer.h"

namespace quillora_capture::pointer_journal {

// Hidden, and named so that nothing takes it for the take's pointer log.
inline constexpr std::string_view file_name = ".pointer-samples";

struct Journal;

// A new working file in `folder` for a recording of `rect`; none when it can't be made (the
// recording goes on, and its pointer reaches the disk at the Stop).
std::shared_ptr<Journal> open(const std::filesystem::path& folder, const pointer::Rect& rect, bool trim_start);
// The movie's time 0, which the pointer's times are counted from; told again when it moves, the
// last one told counts. Written with the next write.
void video_start(Journal& journal, pointer::Instant at);
// Hands what `raw` gained since the last hand-over to the journal, without writing: the sampling
// thread's part, which a slow disk never holds up.
void hand_over(Journal& journal, const pointer::Raw& raw);
// Appends what was handed over to the file. What a failed or short write held stays to be
// written the next time, so a moment of a full disk loses nothing. Answers whether all is written.
bool write_out(Journal& journal);
// The sampling thread's hook that keeps `journal`; none without one. It hands the samples over,
// and a thread of its own writes them twice a second; when the hook is released (the sampling
// ended) that thread writes once more, waited for a second at most, as a stalled disk never
// holds the Stop.
pointer::Keeper keeper(std::shared_ptr<Journal> journal);

// Removes the folder's working file; a missing one is no error.
void remove(const std::filesystem::path& folder);

// What a killed recording's working file holds, up to its last whole line.
struct Kept {
    pointer::Rect rect;
    bool trim_start = false;
    std::optional<pointer::Instant> video_start;
    pointer::Raw raw;
};
// None when the folder has no working file or its first line is not ours. Lines whose times no
// monotonic clock gives are left out.
std::optional<Kept> read(const std::filesystem::path& folder);

// Makes the folder's `events.json` from its working file as the recording's Stop would have
// (no click stopped it), thinned to `bound` bytes where it would pass it, and reads it back.
// Answers where the kept range starts, seconds from time 0; none without a working file that
// holds time 0. The working file stays for the caller to remove once the take is saved.
base::Result<std::optional<double>> write_log(const std::filesystem::path& folder,
                                              size_t bound = quillora_core::events::max_log_bytes);

}  // namespace quillora_capture::pointer_journal
