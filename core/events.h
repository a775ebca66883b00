#pragma once
// The pointer log of a take, `events.json`: where the pointer was and where it was clicked.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace quillora_core::events {

struct CursorSample {
    double t = 0;  // seconds of recording time
    float x = 0;   // fractions of the recorded area; outside it below 0 or above 1
    float y = 0;
    bool operator==(const CursorSample&) const = default;
};

enum class Button { Left, Right };

struct Click {
    double t = 0;
    float x = 0;
    float y = 0;
    Button button = Button::Left;
    bool operator==(const Click&) const = default;
};

struct Position {
    float x = 0;
    float y = 0;
    bool operator==(const Position&) const = default;
};

struct EventLog {
    std::vector<CursorSample> cursor;  // ascending time
    std::vector<Click> clicks;         // in the order recorded

    // The pointer position at recording time t over the log's own samples.
    std::optional<Position> cursor_at(double t) const;

    bool operator==(const EventLog&) const = default;
};

// The pointer position at time t over samples in ascending time order: the first or last
// position outside their span, linear in between; none without samples.
std::optional<Position> position_at(const std::vector<CursorSample>& samples, double t);

// Compact JSON. Samples and clicks holding a number that is not finite are left out, since a
// reader could not read them back.
std::string to_json(const EventLog& log);
// Strict reading; callers that find a missing or unreadable file go on with an empty log.
base::Result<EventLog> parse(std::string_view text);

// Far above a long recording's log (an hour of motion at 240 samples a second is about 40 MiB):
// a larger file is refused rather than read whole into memory.
inline constexpr size_t max_log_bytes = 256 << 20;

// How many bytes `to_json` makes of the log.
size_t written_size(const EventLog& log);
// The log as its text fits in `bound` bytes: every click stays, and so do the first and last
// samples, the places where the pointer rested (a place logged twice, or one the next sample
// comes long after) and both sides of leaving or entering the picture; of the moving samples
// between them an even share is dropped. A log that fits is answered as it is.
EventLog thinned(const EventLog& log, size_t bound = max_log_bytes);

// The text written to a file through an atomic replace, a piece at a time; a log whose text
// would pass `bound` is thinned to it first, so its reader never refuses it.
base::Result<void> save(const EventLog& log, const std::filesystem::path& path, size_t bound = max_log_bytes);
// The log in the file, read within the bound, never through a link and never waiting on a pipe
// or a device. A take whose log is missing, too large, not a file or damaged has no pointer data:
// callers go on with an empty log.
base::Result<EventLog> load(const std::filesystem::path& path, size_t bound = max_log_bytes);

}  // namespace quillora_core::events
