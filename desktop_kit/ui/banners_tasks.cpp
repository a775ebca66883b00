// The services this build has behind the banners.
#include "desktop_kit/services/browser.h"
#include "desktop_kit/services/telemetry.h"
#include "desktop_kit/ui/banners.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>

namespace desktop_kit::ui::banners {

using namespace std::chrono_literals;
using update_check::UpdateInfo;

::ui::Task notice_task(::ui::Signal<std::optional<notice::Notice>> shown) {
    // The delay suspends only this coroutine, so the UI thread goes on drawing meanwhile.
    co_await ::ui::sleep(std::chrono::seconds(4));
    // The fetch waits on the network: off the UI thread.
    auto job = [] { return notice::fetch(); };
    auto fetched = co_await ::ui::blocking(job);
    // A job that yields no answer leaves the signal as it was.
    if (fetched) shown.set(std::move(*fetched));
}

bool wait_a_day(std::chrono::system_clock::time_point last, std::chrono::system_clock::time_point now) {
    // The first test covers a clock that was set back: with a last check at 10:00 and a clock now
    // reading 09:00, the difference is negative and would hold the next check off until the clock
    // caught up. Otherwise exactly 24 hours is enough, and 23 h 59 min is not.
    return now < last || now - last >= 24h;
}

UpdateHooks update_hooks() {
    return {
        .check = [] { return update_check::check(); },
        .installable = [](const UpdateInfo& info) { return self_update::installable(info); },
        .wall_clock = [] { return std::chrono::system_clock::now(); },
        .record_offered =
            [](std::string version) {
                telemetry::record({telemetry::Event::Kind::UpdateOffered, std::move(version)});
            },
    };
}

::ui::Task update_task(::ui::Signal<std::optional<UpdateInfo>> update, ::ui::Signal<bool> installable,
                       std::optional<::ui::Callback<void(std::string)>> on_new_version, bool statistics,
                       UpdateHooks hooks) {
    co_await ::ui::sleep(3s);
    // Empty until the first offer, and an empty optional differs from every version string, so the
    // first version found passes the test below.
    std::optional<std::string> announced;  // each version once per run, so a closed banner stays closed
    for (;;) {
        // A copy, so `hooks.check` is still there for the next round.
        auto job = hooks.check;  // the request waits on the network: off the UI thread
        auto found = co_await ::ui::blocking(job);
        // Read after the check has returned, whatever its outcome: a failed check also waits a day
        // before the next one.
        auto checked = hooks.wall_clock();
        if (found && *found && (*found)->version != announced) {
            const UpdateInfo& info = **found;
            announced = info.version;
            // The callback takes precedence: with one given, nothing is recorded here, even with
            // `statistics` on.
            if (on_new_version)
                (*on_new_version)(info.version);
            else if (statistics && hooks.record_offered)
                hooks.record_offered(info.version);
            // Set before `update`, so whoever reacts to the new version already finds the flag
            // that belongs to it.
            installable.set(hooks.installable(info));
            update.set(info);
        }
        // Sleeps at least once, then tests the wall clock instead of counting wakes, so a wake
        // that comes late still counts the hours that really passed.
        do co_await ::ui::sleep(1h);
        while (!wait_a_day(checked, hooks.wall_clock()));
    }
}

// `std::_Exit` ends the process without running static destructors or `atexit` handlers, so no
// cleanup may be left to them.
Installer installer() {
    return {
        .install = [](const UpdateInfo& info, const self_update::Reporter& report) {
            return self_update::install(info, report);
        },
        .exit = [](int status) { std::_Exit(status); },
    };
}

namespace {

// What the install job shares with the task polling it.
struct Progress {
    // Guards both fields below, which the install thread writes and the UI task reads.
    std::mutex m;
    // The starting value is what the first poll shows if the install has not reported yet.
    self_update::Stage latest{self_update::Stage::Kind::Downloading, 0};
    // Empty while the install runs; written once, as the thread's last step.
    std::optional<base::Result<void>> done;
};

}  // namespace

::ui::Task install_task(UpdateInfo offered, ::ui::Signal<std::optional<self_update::Stage>> stage,
                        ::ui::Signal<std::optional<std::string>> failure, Installer installer) {
    // Shared, because the detached thread can outlive this coroutine: whichever finishes last
    // frees it.
    auto progress = std::make_shared<Progress>();
    // The install blocks for minutes and reports from its own thread; the task reads the latest
    // stage every 200 ms, so no signal is touched off the UI thread.
    std::thread([progress, offered, install = installer.install] {
        base::Result<void> result;
        // An exception leaving a thread's function would terminate the whole process, so each kind
        // becomes an ordinary failure with a text.
        try {
            result = install(offered, [progress](self_update::Stage s) {
                std::lock_guard lock(progress->m);
                // Only the newest stage is kept; stages that come and go between two polls are not
                // shown.
                progress->latest = s;
            });
        } catch (const std::exception& e) {
            result = base::fail(std::string("the install stopped unexpectedly (") + e.what() + ")");
        } catch (...) {
            result = base::fail("the install stopped unexpectedly");
        }
        std::lock_guard lock(progress->m);
        progress->done = std::move(result);
    }).detach();
    std::optional<base::Result<void>> done;
    for (;;) {
        {
            // The inner block releases the lock before the sleep. Held across the suspension, it
            // would stall the reporting thread, and the coroutine might resume on a thread that
            // does not own it.
            std::lock_guard lock(progress->m);
            stage.set(progress->latest);
            done = progress->done;
        }
        if (done) break;
        co_await ::ui::sleep(200ms);
    }
    if (*done) {
        installer.exit(0);  // the swap script takes over once this process is gone
        // Reached only when `exit` is a replacement that returns; the last stage then stays shown.
        co_return;
    }
    // The text goes in before the stage is cleared, so there is no moment with neither progress
    // nor reason.
    failure.set(done->error().text);
    stage.set(std::nullopt);
}

::ui::Task statistics_task(::ui::Signal<bool>, bool statistics) {
    if (!statistics) co_return;
    // The login shell may take seconds to answer: off the UI thread.
    auto start = [] { telemetry::start(); };
    // Awaited before the loop, so no flush begins until the start job has ended.
    co_await ::ui::blocking(start);
    co_await ::ui::sleep(10s);
    for (;;) {
        auto flush = [] { telemetry::flush(); };
        co_await ::ui::blocking(flush);
        // Counted from the end of a flush, so two passes of this task never overlap.
        co_await ::ui::sleep(300s);
    }
}

Services services() {
    Services s;
    // The wrapper adds the real hooks as the last argument, which the field's signature lacks;
    // `install_task` below does the same with `installer()`. The notice and statistics tasks
    // already match their fields and are assigned directly.
    s.update_task = [](auto update, auto installable, auto on_new_version, bool statistics) {
        return update_task(update, installable, on_new_version, statistics, update_hooks());
    };
    s.notice_task = notice_task;
    s.statistics_task = statistics_task;
    s.install_task = [](UpdateInfo offered, auto stage, auto failure) {
        return install_task(std::move(offered), stage, failure, installer());
    };
    s.last_failure = [] { return self_update::last_failure(); };
    s.dismiss = [](std::string_view id) { notice::dismiss(id); };
    s.open = [](std::string_view url) { return browser::open(url); };
    s.record_update_chosen = [](std::string version) {
        telemetry::record({telemetry::Event::Kind::UpdateChosen, std::move(version)});
    };
    s.set_consent = [](bool consent) { telemetry::set_consent(consent); };
    s.mark_informed = [] { telemetry::mark_informed(); };
    return s;
}

}  // namespace desktop_kit::ui::banners
