/*
 * Turns the window's tab and recording state into the words and numbers its controls show, with no
 * state of its own.
 */
#include "app/window/views/status.h"

#include <chrono>
#include <cmath>

namespace quillora::views {

std::string_view label(View view) {
    switch (view) {
        case View::Takes: return "Takes";
        case View::Library: return "Library";
        case View::Calendar: return "Calendar";
    }
    return "";
}

std::string_view record_label(const Status& status) {
    // The cases are positions in the Status variant, so adding or moving an alternative there
    // shifts these labels without a compile error.
    switch (status.index()) {
        case 0: return "Record";
        case 1: return "Cancel";
        case 2:
        case 3: return "Stop";
        default: return "Saving\u2026";
    }
}

bool pulsing(const Status& status) {
    return std::holds_alternative<status::Countdown>(status) || std::holds_alternative<status::Starting>(status) ||
           std::holds_alternative<status::Recording>(status);
}

long long seconds_left(ui::Instant ends, ui::Instant now) {
    const double left = std::chrono::duration<double>(ends - now).count();
    // 2.1 seconds left reads 3; an end already passed reads 0.
    return left > 0 ? static_cast<long long>(std::ceil(left)) : 0;
}

}  // namespace quillora::views
