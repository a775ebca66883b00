#include "app/window/views/leftovers.h"

#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/shell/pictureless.h"
#include "app/shell/recovered_sound.h"
#include "app/shell/take_recovery.h"
#include "app/shell/takes.h"
#include "app/window/views/takes_list.h"
#include "base/files.h"
#include "base/thread_name.h"

namespace quillora::views::leftovers {

namespace {

using Notes = std::vector<std::pair<std::filesystem::path, std::string>>;

struct Pass {
    size_t made = 0;
};

// What the window tells: each reason is taken from its take only here, once the pass is over,
// so a window that ends before then leaves it for the next launch.
struct Told {
    Notes sound;
    std::vector<std::string> set_aside;
};

std::string names_of(const Notes& notes) {
    std::string out;
    for (size_t i = 0; i < notes.size(); ++i) {
        if (i > 0) out += i + 1 == notes.size() ? " and " : ", ";
        out += notes[i].first.filename().string();
    }
    return out;
}

}  // namespace

std::optional<std::string> notice_of(const Notes& notes, const std::vector<std::string>& set_aside) {
    std::string text;
    if (notes.size() == 1) text = notes[0].second;
    if (notes.size() > 1)
        text = "The recordings " + names_of(notes) +
               " were recovered without their sound. Each says why when it is selected, and keeps its sound beside "
               "it in its folder as \"sound.mov\".";
    for (const auto& note : set_aside) text += (text.empty() ? "" : " ") + note;
    if (text.empty()) return std::nullopt;
    return text;
}

void tell(const WindowState& state, const std::filesystem::path& take, const std::string& text) {
    tell_all(state, {{take, text}});
}

void tell_all(const WindowState& state, const Notes& notes, const std::vector<std::string>& set_aside) {
    auto notice = notice_of(notes, set_aside);
    if (!notice) return;
    state.notice.set(*notice);
    auto kept = state.take_notes.write();
    for (const auto& [take, text] : notes) kept->insert_or_assign(take, text);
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
                pass.made = takes::recover_leftovers(takes::library(), takes::present_ffmpeg(), takes::failures_file(),
                                                     takes::probe_time_limit, takes::pictureless::notes_file());
                done.send(std::move(pass));
            }).detach();
        } catch (const std::system_error&) {
            co_return;  // each take is recovered when it is opened
        }
        auto pass = co_await done.next();
        if (!pass) co_return;
        auto claim = [] {
            return Told{takes::claim_sound_notes(takes::library()),
                        takes::pictureless::claim_notes(takes::pictureless::notes_file())};
        };
        auto told = co_await ui::blocking(claim);
        if (told) tell_all(state, told->sound, told->set_aside);
        if (pass->made > 0 || (told && !told->set_aside.empty()))
            takes_list::reread(state, [state] {
                // A take set aside is no take to stay on: the newest one is shown instead.
                const auto& selected = state.selected.peek();
                if (!selected || base::files::is_file(*selected / "screen.mov")) return;
                state.selected.set(std::nullopt);
                takes_list::select_newest_if_none(state);
            });
    });
}

}  // namespace quillora::views::leftovers
