/*
 * Runs two endless polling tasks for the view that calls these functions: one watches the takes
 * library and pending hand-offs, the other a shared show flag. Library work goes through
 * `ui::blocking`, and the loop awaits each job before the next, so its turns never overlap. The
 * work itself comes in as a struct of functions, which the one-argument overload fills with the
 * real ones.
 */
#include "app/window/views/background.h"

#include <chrono>

#include "app/shell/instance.h"
#include "app/shell/library.h"
#include "desktop_kit/services/handoff.h"

using namespace std::chrono_literals;

namespace quillora::views::background {

LibraryServices library_services() {
    return {library::stamp, library::sync_all, [] { return desktop_kit::handoff::take("quillora", "open"); }};
}

void use_library_sync(ui::Callback<void(std::string)> open_take) { use_library_sync(open_take, library_services()); }

void use_library_sync(ui::Callback<void(std::string)> open_take, LibraryServices services) {
    ui::use_task([open_take, services]() -> ui::Task {
        std::optional<desktop_kit::library::FolderStamp> previous;
        for (bool first = true;; first = false) {
            if (!first) co_await ui::sleep(1500ms);
            auto stamp_job = services.stamp;
            auto stamp = co_await ui::blocking(stamp_job);
            std::optional<desktop_kit::library::FolderStamp> now;
            if (stamp) now = std::move(*stamp);
            // `previous` starts empty, so the first stamp obtained counts as a change. A later
            // turn that gets no stamp differs from the last one too, and syncs once.
            if (now != previous) {
                auto sync_job = services.sync_all;
                co_await ui::blocking(sync_job);
                // Keeps the stamp taken before the sync, so a change made while it ran still shows
                // as a difference on the next turn.
                previous = std::move(now);
            }
            auto take_job = services.take_open;
            auto handed = co_await ui::blocking(take_job);
            if (handed && *handed) {
                const base::json::Value& value = **handed;
                const base::json::Value* path = value.kind == base::json::Kind::Object ? value.find("open") : nullptr;
                if (path && path->kind == base::json::Kind::String) open_take(path->text);
            }
        }
    });
}

void use_show_requests(const platform::Calls& calls) {
    ui::use_task([calls]() -> ui::Task {
        for (;;) {
            co_await ui::sleep(300ms);
            // Reads and clears the flag in one step: several requests during one sleep bring the
            // window back once.
            if (!instance::SHOW_REQUESTED.exchange(false)) continue;
            if (calls.show) calls.show();
            if (calls.minimised && calls.minimised() && calls.unminimise) calls.unminimise();
            if (calls.focus) calls.focus();
        }
    });
}

void reopen(const platform::Calls& calls) {
    if (calls.show) calls.show();
    if (calls.focus) calls.focus();
}

}  // namespace quillora::views::background
