// The update, install and statistics tasks behind the banners, on the page's clock.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "base/testing/temp_folder.h"
#include "desktop_kit/ui/banners.h"
#include "kit_record.h"
#include "ui/page.h"
#include "ui/ui.h"

using namespace desktop_kit::ui::banners;
using desktop_kit::self_update::Stage;
using desktop_kit::update_check::UpdateInfo;
using namespace std::chrono_literals;
using ::ui::component;
using ::ui::Page;
using WallClock = std::chrono::system_clock;

namespace {

// One step above the 0.1.64 that the banner names as the running version, so the task takes it for
// an update.
const UpdateInfo OFFERED{"0.1.65", "", "https://www.orvandel.example/q-0.1.65.tar.gz?src=updater", "ab12"};


// The update task over a fake feed and a wall clock the test moves.
struct Feed {
    std::optional<UpdateInfo> answer = OFFERED;
    int checks = 0;
    // Starts far above zero, which leaves room to set the clock back a day.
    WallClock::time_point wall = WallClock::time_point(std::chrono::hours(500000));
    std::vector<std::string> recorded, announced;
    bool installable = true;

    // Runs the real update_task and replaces only its hooks: the feed, the installable test, the
    // wall clock and the record of offers. The hooks hold a pointer to this Feed, so it must
    // outlive the page; the tests declare it first for that reason.
    std::shared_ptr<const Services> services() {
        Services s;
        s.update_task = [this](auto update, auto installable_signal, auto on_new, bool statistics) {
            UpdateHooks hooks{
                .check = [this] { return ++checks, answer; },
                .installable = [this](const UpdateInfo&) { return installable; },
                .wall_clock = [this] { return wall; },
                .record_offered = [this](std::string v) { recorded.push_back(v); },
            };
            return update_task(update, installable_signal, on_new, statistics, hooks);
        };
        return std::make_shared<const Services>(std::move(s));
    }
    // Moves the page's clock and the wall clock together.
    void pass(Page& page, std::chrono::seconds d) {
        // The wall clock moves first, because advancing the page can wake the task, which then
        // compares the wall time with that of its last check.
        wall += d;
        page.advance(d);
        page.settle();
    }
};

// Filled by position: update, installable, stage, failure, notice, consent shown. Two of these are
// plain bool signals, so swapping them would still compile.
Signals fresh() {
    return {::ui::Signal<std::optional<UpdateInfo>>(std::nullopt), ::ui::Signal<bool>(false),
            ::ui::Signal<std::optional<Stage>>(std::nullopt), ::ui::Signal<std::optional<std::string>>(std::nullopt),
            ::ui::Signal<std::optional<desktop_kit::notice::Notice>>(std::nullopt), ::ui::Signal<bool>(false)};
}

}  // namespace

TEST(UpdateTask, ChecksAtThreeSecondsThenAfterADayOfHourlyWakes) {
    kit_record();
    Feed feed;
    Signals s = fresh();
    Page page(component(BannersView, {{}, s, feed.services()}));
    feed.pass(page, 2s);
    EXPECT_EQ(feed.checks, 0);
    feed.pass(page, 1s);
    EXPECT_EQ(feed.checks, 1);
    EXPECT_EQ(s.update.peek(), OFFERED);
    EXPECT_TRUE(s.installable.peek());
    EXPECT_EQ(page.text(".kit-banner-text"), "Quillora 0.1.65 is available (you have 0.1.64).");
    EXPECT_EQ(page.text(".kit-banner-link"), "Install & restart");

    page.click(".kit-banner-close");
    // After 23 hourly wakes less than a day has gone by since the first check, so the count stays
    // at 1; the next pass completes the 24 hours and brings the second check.
    for (int hour = 1; hour < 24; ++hour) feed.pass(page, 3600s);
    EXPECT_EQ(feed.checks, 1);
    feed.pass(page, 3600s);
    EXPECT_EQ(feed.checks, 2);
    EXPECT_EQ(s.update.peek(), std::nullopt);  // the same version is not offered again

    // A newer one is, as a plain download when it can't be installed in place.
    feed.answer = UpdateInfo{"0.1.66", "", "https://www.orvandel.example/en/apps/quillora", ""};
    feed.installable = false;
    // The last of these 24 passes is a full day after the second check, so it alone asks the feed
    // again.
    for (int hour = 0; hour < 24; ++hour) feed.pass(page, 3600s);
    EXPECT_EQ(feed.checks, 3);
    EXPECT_EQ(s.update.peek()->version, "0.1.66");
    EXPECT_EQ(page.text(".kit-banner-link"), "Download");
    EXPECT_TRUE(feed.recorded.empty());  // no statistics

    // A clock set back a day: the next hourly wake checks.
    feed.wall -= 24h;
    // The wall clock now stands 23 hours before the third check (24 back, 1 forward). A time
    // before the last check counts as due, otherwise the task would stay silent until the clock
    // caught up.
    feed.pass(page, 3600s);
    EXPECT_EQ(feed.checks, 4);
}

TEST(UpdateTask, TheOfferGoesToTheCallbackElseToTheStatistics) {
    kit_record();
    // Statistics are on in both rounds, so the callback alone decides: with one the version is
    // announced and not recorded, without one it is recorded.
    for (bool callback : {true, false}) {
        Feed feed;
        Signals s = fresh();
        BannersProps props{.statistics = true};
        if (callback) props.on_new_version = [&feed](std::string v) { feed.announced.push_back(v); };
        Page page(component(BannersView, {props, s, feed.services()}));
        feed.pass(page, 3s);
        EXPECT_EQ(feed.announced, callback ? std::vector<std::string>{"0.1.65"} : std::vector<std::string>{});
        EXPECT_EQ(feed.recorded, callback ? std::vector<std::string>{} : std::vector<std::string>{"0.1.65"});
    }
}

// wait_a_day answers whether the next check is due: false one second short of 24 hours, true at
// exactly 24, and true for any step back, even of one second.
TEST(UpdateTask, TheDayTest) {
    WallClock::time_point last(std::chrono::hours(1000));
    EXPECT_FALSE(wait_a_day(last, last + 1h));
    EXPECT_FALSE(wait_a_day(last, last + 24h - 1s));
    EXPECT_TRUE(wait_a_day(last, last + 24h));
    EXPECT_TRUE(wait_a_day(last, last - 1s));
}

namespace {

// An installer that reports what the test lets it, then answers.
struct Gate {
    // install blocks until it is answered, so it has to run off the test's thread or the click
    // would never return. The lock covers what that thread and set() both touch.
    std::mutex m;
    std::optional<Stage> report;
    std::optional<base::Result<void>> answer;
    std::vector<int> exits;
    std::vector<UpdateInfo> installed;

    Installer installer() {
        return {
            .install =
                [this](const UpdateInfo& info, const desktop_kit::self_update::Reporter& report) {
                    {
                        std::lock_guard lock(m);
                        installed.push_back(info);
                    }
                    // Sleeps before taking the lock, so that set() gets its turn. A pending stage
                    // goes out before the answer is looked at, so when set() gives both, the stage
                    // is reported first.
                    for (;;) {
                        std::this_thread::sleep_for(2ms);
                        std::lock_guard lock(m);
                        // The parameter hides the field of the same name, hence this->report. The
                        // exchange empties the field, so one stage is reported once and not at
                        // every poll.
                        if (this->report) report(*std::exchange(this->report, std::nullopt));
                        if (answer) return *answer;
                    }
                },
            .exit = [this](int status) { exits.push_back(status); },
        };
    }
    // Replaces both values together, so a stage that hasn't been picked up yet would be lost; the
    // test waits for the banner to show each stage before it sets the next.
    void set(std::optional<Stage> r, std::optional<base::Result<void>> a = std::nullopt) {
        std::lock_guard lock(m);
        report = r;
        answer = a;
    }
};

// Moves the page's clock in 200 ms steps until `done` holds (real time passes too).
bool step_until(Page& page, const std::function<bool()>& done) {
    // The page's clock moves only when told to, while the installer waits in real time, so every
    // try has to push the page along as well.
    return test_support::eventually([&] {
        page.advance(200ms);
        page.settle();
        return done();
    }, 20s);
}

}  // namespace

TEST(InstallTask, ShowsTheStagesAndEndsInAFailureOrAnExit) {
    kit_record();
    for (bool succeed : {false, true}) {
        Gate gate;
        Services services;
        services.install_task = [&gate](UpdateInfo offered, auto stage, auto failure) {
            // The real install_task with the gate in place of the installer, so the exit at the
            // end is noted in the gate and doesn't end the test program.
            return install_task(std::move(offered), stage, failure, gate.installer());
        };
        Signals s = fresh();
        s.update.set(OFFERED);
        s.installable.set(true);
        Page page(component(BannersView, {{}, s, std::make_shared<const Services>(services)}));
        page.click(".kit-banner-link");
        // The installer has reported nothing yet: the click alone puts the banner into the
        // downloading stage.
        EXPECT_EQ(page.text(".kit-banner-text"), "Downloading Quillora 0.1.65\u2026 0.0 MB");
        // Megabytes here are a million bytes: 12,345,678 shows as 12.3, where units of 1,048,576
        // would give 11.8.
        gate.set(Stage{Stage::Kind::Downloading, 12'345'678});
        EXPECT_TRUE(step_until(page, [&] { return page.text(".kit-banner-text").ends_with("12.3 MB"); }));
        gate.set(Stage{Stage::Kind::Checking, 0});
        EXPECT_TRUE(step_until(page, [&] { return page.text(".kit-banner-text").starts_with("Checking the download of"); }));
        EXPECT_FALSE(page.exists(".kit-banner-link"));
        if (succeed) {
            // The stage and the success arrive in one poll; the exit with status 0 follows.
            gate.set(Stage{Stage::Kind::Installing, 0}, base::Result<void>());
            EXPECT_TRUE(step_until(page, [&] { return !gate.exits.empty(); }));
            EXPECT_EQ(gate.exits, std::vector<int>{0});
        } else {
            // The reason comes without a full stop, which the banner adds. The stage is cleared
            // too, so the button returns for another try.
            gate.set(std::nullopt, base::fail("the download doesn't match the published digest"));
            EXPECT_TRUE(step_until(page, [&] { return page.exists(".kit-banner-link"); }));
            EXPECT_EQ(page.text(".kit-banner-text"),
                      "Couldn't install Quillora 0.1.65: the download doesn't match the published digest.");
            EXPECT_EQ(s.stage.peek(), std::nullopt);
            EXPECT_TRUE(gate.exits.empty());
        }
        EXPECT_EQ(gate.installed, std::vector<UpdateInfo>{OFFERED});
    }
}

TEST(StatisticsTask, EndsAtOnceWhenOff) {
    kit_record();
    test_support::TempFolder config;
    // Points the configuration at an empty folder, so anything the task wrote would turn up there.
    test_support::ScopedEnv xdg("XDG_CONFIG_HOME", config.path.string());
    Services services;
    services.statistics_task = statistics_task;
    Page page(component(BannersView, {{}, fresh(), std::make_shared<const Services>(services)}));
    page.advance(1h);
    page.settle();
    EXPECT_FALSE(std::filesystem::exists(config / "orvandel"));
}
