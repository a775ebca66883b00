#pragma once
// The window's tab and its recording state, shared by the root view, the sidebar, the
// recording flow and the tray icon.
#include <string_view>
#include <variant>

#include "ui/task.h"

namespace quillora::views {

enum class View { Takes, Library, Calendar };

inline constexpr View views_in_order[] = {View::Takes, View::Library, View::Calendar};
std::string_view label(View view);

namespace status {
struct Idle {
    bool operator==(const Idle&) const = default;
};
// An assistant asked for a recording; the countdown ends at `ends`.
struct Countdown {
    ui::Instant ends;
    bool operator==(const Countdown&) const = default;
};
// The capture engine was told to start; no frame written yet.
struct Starting {
    bool operator==(const Starting&) const = default;
};
struct Recording {
    ui::Instant began;
    bool operator==(const Recording&) const = default;
};
// The engine was told to stop; the take is being finished.
struct Saving {
    bool operator==(const Saving&) const = default;
};
}  // namespace status

using Status = std::variant<status::Idle, status::Countdown, status::Starting, status::Recording, status::Saving>;

// The record button's label: "Record", "Cancel", "Stop", "Stop", "Saving…".
std::string_view record_label(const Status& status);
// Counting down, starting or recording: the button pulses.
bool pulsing(const Status& status);
// The whole seconds left of a countdown ending at `ends`, rounded up; 0 once it has ended.
long long seconds_left(ui::Instant ends, ui::Instant now);

}  // namespace quillora::views
