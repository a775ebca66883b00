#include "app/window/views/leftovers.h"

#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/shell/recovered_sound.h"
#include "app/shell/take_recovery.h"
#include "app/shell/takes.h"
#include "app/window/views/takes_list.h"
#include "base/thread_name.h"

namespace quillora::views::leftovers {

namespace {

struct Pass {
    size_t made = 0;
    std::vector<std::pair<std::filesystem::path, std::string>> told;
};

}  // namespace

void tell(const WindowState& state, const std::filesystem::path& take, const std::string& text) {
    state.notice.set(text);
    state.take_note.set(TakeNote{take, text});
}

void use_leftovers(const WindowState& state) {
    ui::use_task([state]() -> ui::Task {
        if (!takes::RECOVERS.load()) co_return;
        // Not the blocking pool: a pass over many leftovers may outlast the window, and the
        // process must not wait for it to quit.
        ui::Channel<Pass> done;
        try {
            std::thread([done] {
                base::thread_name::set("take-recovery");
                Pass pass;
                pass.made = takes::recover_leftovers(takes::library(), takes::present_ffmpeg(), takes::failures_file());
                pass.told = takes::claim_sound_notes(takes::library());
                done.send(std::move(pass));
            }).detach();
        } catch (const std::system_error&) {
            co_return;  // each take is recovered when it is opened
        }
        auto pass = co_await done.next();
        if (!pass) co_return;
        for (const auto& [take, text] : pass->told) tell(state, take, text);
        if (pass->made > 0) takes_list::reread(state);
    });
}

}  // namespace quillora::views::leftovers
