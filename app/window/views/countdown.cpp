/*
 * Shows the seconds left until a given instant, with a task that polls the clock and ends itself
 * at zero.
 */
#include "app/window/views/countdown.h"

#include <string>

#include "app/window/views/status.h"

namespace quillora::views {

using namespace ui;
using namespace std::chrono_literals;

Node Countdown(const CountdownProps& props) {
    auto left = use_signal(seconds_left(props.ends, now()));
    use_task([left, ends = props.ends]() -> Task {
        for (;;) {
            co_await sleep(100ms);
            const long long n = seconds_left(ends, now());
            // Ten checks a second, but the signal is set only when the whole second changes, so
            // going from 3 to 2 redraws once.
            if (n != left.peek()) left.set(n);
            if (n == 0) co_return;
        }
    });
    return span(cls("record-countdown"), attr("role", "timer"), "Recording in ", strong(std::to_string(left.read())));
}

}  // namespace quillora::views
