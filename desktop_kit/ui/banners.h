#pragma once
// The strip of banners floating under the window header: a newer version (with its install
// progress and failure), the maker's notice, the application's own banners, and the
// usage-statistics consent banner at the bottom edge. It owns what they show and starts the
// background tasks that feed them; it never waits on them itself.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop_kit/notice.h"
#include "desktop_kit/self_update.h"
#include "desktop_kit/update_check.h"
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

// What this build has: the notice task (4 s after start, then the notice fetch as a blocking
// job), dismissal and the browser opener; no update check, install or statistics.
Services services();

// The notice task: waits 4 seconds, then sets `notice` to what the notice fetch answers.
::ui::Task notice_task(::ui::Signal<std::optional<notice::Notice>> notice);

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
