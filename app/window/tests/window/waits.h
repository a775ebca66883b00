#pragma once
// Waiting in the window tests: the GTK loop keeps turning, so the page and the runtime go on.
#include <chrono>
#include <functional>
#include <variant>

#include "app/window/views/window_state.h"
#include "ui/host/host.h"

namespace window_tests {

inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return ui::host::run_until(done, limit);
}

inline void pause_for(std::chrono::milliseconds d) { ui::host::run_until([] { return false; }, d); }

template <class S>
bool is(const quillora::views::Status& s) {
    return std::holds_alternative<S>(s);
}

}  // namespace window_tests
