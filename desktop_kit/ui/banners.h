#pragma once
// The strip of banners floating under the window header: a newer version (with its install
// progress and failure), the maker's notice, the application's own banners, and the
// usage-statistics consent banner at the bottom edge. It owns what they show and starts the
// background tasks that feed them; it never waits on them itself.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop_kit/services/notice.h"
#include "desktop_kit/updates/self_update.h"
#include "desktop_kit/updates/update_check.h"
#include "ui/callback.h"
#include "ui/node.h"
#include "ui/signal.h"
#include "ui/task.h"

namespace desktop_kit::ui::banners {

struct BannersProps {
    ::ui::Node children;  // the application's own banners, after the update and notice banners
    std::optional<::ui::Callback<void(std::string)>> on_new_version;     // a version offered
    std::optional<::ui::Callback<void(std::string)>> on_update_clicked;  // "Install & restart", "Download"
    bool statistics = false;  // the statistics task works, and update clicks are recorded without a callback

    bool operator==(const BannersProps&) const = default;
};

// What the banners show, written by their tasks and buttons.
struct Signals {
    ::ui::Signal<std::optional<update_check::UpdateInfo>> update;
    ::ui::Signal<bool> installable;
    ::ui::Signal<std::optional<self_update::Stage>> stage;
    ::ui::Signal<std::optional<std::string>> failure;  // an install failure, shown while no stage runs
    ::ui::Signal<std::optional<notice::Notice>> notice;
    ::ui::Signal<bool> consent_shown;

    bool operator==(const Signals&) const = default;
};

// The services behind the banners. An empty task is not started; an empty function does nothing.
struct Services {
    std::function<::ui::Task(::ui::Signal<std::optional<update_check::UpdateInfo>> update,
                             ::ui::Signal<bool> installable,
                             std::optional<::ui::Callback<void(std::string)>> on_new_version, bool statistics)>
        update_task;
    std::function<::ui::Task(::ui::Signal<std::optional<notice::Notice>> notice)> notice_task;
    std::function<::ui::Task(::ui::Signal<bool> consent_shown, bool statistics)> statistics_task;
    // Downloads and installs the offered version, reporting through `stage` and `failure`.
    std::function<::ui::Task(update_check::UpdateInfo offered, ::ui::Signal<std::optional<self_update::Stage>> stage,
                             ::ui::Signal<std::optional<std::string>> failure)>
        install_task;
    std::function<std::optional<std::string>()> last_failure;  // the previous run's install failure
    std::function<void(std::string_view id)> dismiss;          // a notice, for good
    std::function<bool(std::string_view url)> open;            // in the browser
    std::function<void(std::string version)> record_update_chosen;
    std::function<void(bool consent)> set_consent;
    std::function<void()> mark_informed;
};

// What this build has: the update check, the install, the notice task, the statistics task
// (which works only with `statistics`), dismissal, the browser opener and the consent changes.
Services services();

// The notice task: waits 4 seconds, then sets `notice` to what the notice fetch answers.
::ui::Task notice_task(::ui::Signal<std::optional<notice::Notice>> notice);

// What the update task calls; tests replace them.
struct UpdateHooks {
    std::function<std::optional<update_check::UpdateInfo>()> check;  // blocking: run as a job
    std::function<bool(const update_check::UpdateInfo&)> installable;
    std::function<std::chrono::system_clock::time_point()> wall_clock;
    std::function<void(std::string version)> record_offered;  // with `statistics` and no callback
};
UpdateHooks update_hooks();

// The update task: a check 3 s after it starts, then at the first hourly wake at least a day
// after the last check. Each version is offered once per run; `update` is never set back.
::ui::Task update_task(::ui::Signal<std::optional<update_check::UpdateInfo>> update, ::ui::Signal<bool> installable,
                       std::optional<::ui::Callback<void(std::string)>> on_new_version, bool statistics,
                       UpdateHooks hooks);

// The hourly test of the wait for the next check: a day has passed since `last`, or the clock
// now reads earlier than it.
bool wait_a_day(std::chrono::system_clock::time_point last, std::chrono::system_clock::time_point now);

// What the install task calls; tests replace them.
struct Installer {
    std::function<base::Result<void>(const update_check::UpdateInfo&, const self_update::Reporter&)> install;
    std::function<void(int status)> exit;  // after a successful install
};
Installer installer();

// The install task: the install as a job of its own, its stage shown every 200 ms; on success
// the process ends with status 0, on failure `failure` gets the text and `stage` none.
::ui::Task install_task(update_check::UpdateInfo offered, ::ui::Signal<std::optional<self_update::Stage>> stage,
                        ::ui::Signal<std::optional<std::string>> failure, Installer installer);

// The statistics task: ends at once without `statistics`; else the login-shell query and the
// start event as a blocking job, then a flush pass 10 s later and every 300 s.
::ui::Task statistics_task(::ui::Signal<bool> consent_shown, bool statistics);

// The banners' stylesheet text.
const std::string& stylesheet();

// Creates the signals at its first render (`failure` from `last_failure`) and draws them
// through BannersView with `services()`.
::ui::Node Banners(const BannersProps& props);

struct BannersViewProps {
    BannersProps props;
    Signals signals;
    std::shared_ptr<const Services> services;

    bool operator==(const BannersViewProps&) const = default;
};

// The banners over signals and services given by the caller; starts the tasks at its first
// render and ends them when it goes away.
::ui::Node BannersView(const BannersViewProps& view);

}  // namespace desktop_kit::ui::banners
