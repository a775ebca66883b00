#include "app/window/views/leftovers.h"

#include <system_error>
#include <thread>

#include "app/shell/take_recovery.h"
#include "app/shell/takes.h"
#include "app/window/views/takes_list.h"
#include "base/thread_name.h"

namespace quillora::views::leftovers {

void use_leftovers(const WindowState& state) {
    ui::use_task([state]() -> ui::Task {
        if (!takes::RECOVERS.load()) co_return;
        // Not the blocking pool: a pass over many leftovers may outlast the window, and the
        // process must not wait for it to quit.
        ui::Channel<size_t> made;
        try {
            std::thread([made] {
                base::thread_name::set("take-recovery");
                made.send(takes::recover_leftovers(takes::library(), takes::present_ffmpeg(), takes::failures_file()));
            }).detach();
        } catch (const std::system_error&) {
            co_return;  // each take is recovered when it is opened
        }
        auto count = co_await made.next();
        if (count && *count > 0) takes_list::reread(state);
    });
}

}  // namespace quillora::views::leftovers
