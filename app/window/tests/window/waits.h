#pragma once
// Waiting in the window tests: the GTK loop keeps turning, so the page and the runtime go on.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <variant>

#include "app/window/views/window_state.h"
#include "base/result.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"

namespace window_tests {

inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = ui::host::testing::page_wait) {
    return ui::host::run_until(done, limit);
}

inline void pause_for(std::chrono::milliseconds d) { ui::host::run_until([] { return false; }, d); }

// Compaction runs at idle priority, so on a busy machine it takes as long as the machine lets
// it: waits while its working file (".compacting.mov" in the take folder) keeps growing, and
// gives up only when it has not grown for `stalled`.
inline bool wait_for_compaction(const std::function<bool()>& done, const std::filesystem::path& take,
                                std::chrono::milliseconds stalled = std::chrono::seconds(180)) {
    std::uintmax_t last = 0;
    auto moved = std::chrono::steady_clock::now();
    while (!wait_until(done, std::chrono::seconds(2))) {
        std::error_code ec;
        auto size = std::filesystem::file_size(take / ".compacting.mov", ec);
        if (!ec && size != last) {
            last = size;
            moved = std::chrono::steady_clock::now();
        }
        if (std::chrono::steady_clock::now() - moved > stalled) return done();
    }
    return true;
}

template <class S>
bool is(const quillora::views::Status& s) {
    return std::holds_alternative<S>(s);
}

}  // namespace window_tests
