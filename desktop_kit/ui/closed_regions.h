#pragma once
// Which AI regions the gateway reports closed, asked once per component that uses the hook.
#include <functional>
#include <string>
#include <vector>

#include "desktop_kit/ui/flag.h"
#include "ui/ui.h"

namespace desktop_kit::ui::flag {

using Closed = ::ui::Signal<std::vector<std::string>>;

// `use_closed_regions()` (flag.h) asks the gateway; this one asks `fetch`, for tests.
// Empty until the answer comes (every region counts as open), then the closed ids; the request
// runs once on the blocking pool, so the UI thread never waits for the network.
inline Closed use_closed_regions(std::function<std::vector<std::string>()> fetch) {
    auto closed = ::ui::use_signal([] { return std::vector<std::string>{}; });
    ::ui::use_task([closed, fetch = std::move(fetch)]() -> ::ui::Task {
        auto job = fetch;
        auto answer = co_await ::ui::blocking(job);
        closed.set(answer ? std::move(*answer) : std::vector<std::string>{});
    });
    return closed;
}

}  // namespace desktop_kit::ui::flag
