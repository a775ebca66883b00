#pragma once
// Pointer sampling while a recording runs, and what becomes of the samples: the take's pointer
// log and the kept range (without the trip to the content at the start and the stopping clicks
// at the end).
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "capture/pointer_state.h"
#include "capture/stop_click.h"
#include "core/events.h"

namespace quillora_capture::pointer {

using Instant = std::chrono::steady_clock::time_point;

struct Sample {
    Instant t;
    double x = 0, y = 0;  // global points
    // The pointer left the recorded picture here; it is back at the next sample that isn't away.
    bool away = false;
    bool operator==(const Sample&) const = default;
};

struct Press {
    Instant t;
    double x = 0, y = 0;
    quillora_core::events::Button button = quillora_core::events::Button::Left;
    bool operator==(const Press&) const = default;
};

struct Raw {
    std::vector<Sample> samples;  // in the order taken
    std::vector<Press> clicks;
};

using Reader = std::function<std::optional<PointerState>()>;
// Called on the sampling thread after every tick with all that was taken so far (to write it
// to the disk as it comes).
using Keeper = std::function<void(const Raw&, Instant)>;

// The sampling thread and its stop flag. Releasing a logger without finish() stops the thread
// and drops its samples.
struct Logger {
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<Raw> raw;
    std::thread thread;

    // Samples every 4.167 ms, keeping a place only when it changed; a pointer that stood still
    // 100 ms or more is kept again where it stood at the tick before it moves, so its log tells
    // the rest. `reader` is made on the thread itself when given as a factory.
    static Logger start(std::function<Reader()> make_reader, Keeper keeper = {});
    // Stops the thread and answers what it took.
    static Raw finish(Logger logger);

    Logger() = default;
    Logger(Logger&&) noexcept = default;
    Logger& operator=(Logger&&) noexcept;
    ~Logger();
};

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
};

// Times from the video's start S, positions as fractions of the rectangle; the last sample
// before S is the position at 0, clicks before S are dropped, and so are the clicks that stopped
// the recording, from `stopped_from` on. A sample away is written just past the rectangle's edge
// nearest its place, where no cursor is drawn.
quillora_core::events::EventLog event_log(const Rect& rect, const Raw& raw, Instant video_start,
                                          std::optional<Instant> stopped_from = std::nullopt);

// Where the kept range starts: the video's start, or with `trim_start` after the pointer's first
// burst of movement.
Instant kept_from(const Raw& raw, Instant video_start, bool trim_start);
// The first of the clicks that stopped a recording at `stop`, clicked on `where`: the last click
// after `after`, within 2 s of the stop, and from the tray also the one just before it that
// opened the menu (its icon lies within a menu's reach); none when there is none. Every other
// click is the person's and stays. The pointer log leaves these clicks out and the kept range
// ends before them.
std::optional<Instant> stop_clicks(const Raw& raw, Instant after, Instant stop, StopClick where);

// Seconds from the video start: (start, end) of the part worth keeping. The end moves back from
// the stop to the movement that led into the stop's clicks from `stopped_from` on, by 3 s at most.
std::pair<double, double> kept(const Raw& raw, Instant video_start, Instant stop, bool trim_start,
                               std::optional<Instant> stopped_from);

}  // namespace quillora_capture::pointer
