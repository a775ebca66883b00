// The banners: what each state shows, what the buttons do, and the notice task on the
// page's clock.
#include "desktop_kit/ui/banners.h"

#include <gtest/gtest.h>

#include "base/testing/fake_programs.h"
#include "base/testing/temp_folder.h"
#include "kit_record.h"
#include "ui/page.h"
#include "ui/ui.h"

using namespace desktop_kit::ui::banners;
using desktop_kit::notice::Notice;
using desktop_kit::self_update::Stage;
using desktop_kit::update_check::UpdateInfo;
using namespace std::chrono_literals;
using ::ui::component;
using ::ui::Page;

namespace {

const UpdateInfo OFFERED{"0.1.65", "", "https://www.orvandel.example/q-0.1.65.tar.gz?src=updater", "ab12"};

// What the fake services were asked.
struct Calls {
    std::vector<UpdateInfo> installs;
    // Read at the moment the task is started, to show that the banner sets the stage before it
    // calls the installer.
    std::optional<Stage> stage_at_install;
    std::vector<std::string> opened, dismissed, chosen;
    std::vector<bool> consents;
    int informed = 0;
    // Lists rather than single flags, so a task started twice shows up as a second entry.
    std::vector<bool> update_task_statistics, statistics_task_statistics;
    bool update_task_callback = false;
};

::ui::Task idle() { co_return; }

// Each fake notes its arguments in calls, and the task fakes return a task that ends at once, so
// no signal changes unless the banner itself or the test changes it. The fakes refer to calls,
// which therefore has to outlive the page.
std::shared_ptr<const Services> fakes(Calls& calls) {
    Services s;
    s.update_task = [&calls](auto, auto, std::optional<::ui::Callback<void(std::string)>> on_new, bool statistics) {
        calls.update_task_statistics.push_back(statistics);
        calls.update_task_callback = on_new.has_value();
        return idle();
    };
    s.statistics_task = [&calls](auto, bool statistics) {
        calls.statistics_task_statistics.push_back(statistics);
        return idle();
    };
    s.install_task = [&calls](UpdateInfo offered, ::ui::Signal<std::optional<Stage>> stage, auto) {
        calls.installs.push_back(offered);
        calls.stage_at_install = stage.peek();
        return idle();
    };
    s.dismiss = [&calls](std::string_view id) { calls.dismissed.emplace_back(id); };
    s.open = [&calls](std::string_view url) {
        calls.opened.emplace_back(url);
        // Reports success, as though a browser had taken the address.
        return true;
    };
    s.record_update_chosen = [&calls](std::string v) { calls.chosen.push_back(v); };
    s.set_consent = [&calls](bool on) { calls.consents.push_back(on); };
    s.mark_informed = [&calls] { ++calls.informed; };
    return std::make_shared<const Services>(std::move(s));
}

// Copies of Signals share their state: a test keeps its own copy, hands another to the page, and
// sees through peek() what the page changed.
Signals offered(bool installable) {
    Signals s;
    s.update.set(OFFERED);
    s.installable.set(installable);
    return s;
}

// Button texts in document order from the whole strip, not from one banner; an empty list means
// that nothing there can be pressed.
std::vector<std::string> buttons(const Page& page) {
    std::vector<std::string> out;
    for (auto& b : page.all(".kit-banners button")) out.push_back(b.text());
    return out;
}

}  // namespace

// Checks which state wins when several are set: a running stage comes before a failure, and a
// failure before the plain offer. While a stage runs the expected buttons are empty, so even the
// close button is gone.
TEST(Banners, UpdateBannerTextFollowsStageAndFailure) {
    kit_record();
    using K = Stage::Kind;
    struct Case {
        std::optional<Stage> stage;
        std::optional<std::string> failure;
        bool installable;
        const char* text;
        std::vector<std::string> buttons;
    } cases[] = {
        {{}, {}, true, "Quillora 0.1.65 is available (you have 0.1.64).", {"Install & restart", "\u00d7"}},
        {{}, {}, false, "Quillora 0.1.65 is available (you have 0.1.64).", {"Download", "\u00d7"}},
        {Stage{K::Downloading, 12'345'678}, {}, true, "Downloading Quillora 0.1.65\u2026 12.3 MB", {}},
        {Stage{K::Downloading, 0}, {}, true, "Downloading Quillora 0.1.65\u2026 0.0 MB", {}},
        {Stage{K::Checking}, {}, true, "Checking the download of Quillora 0.1.65\u2026", {}},
        {Stage{K::Installing}, {}, true, "Installing Quillora 0.1.65: it restarts in a moment.", {}},
        {{}, "the download failed", true, "Couldn't install Quillora 0.1.65: the download failed.",
         {"Install & restart", "\u00d7"}},
        // A failure waits until no stage runs.
        {Stage{K::Checking}, "the download failed", true, "Checking the download of Quillora 0.1.65\u2026", {}},
    };
    // Every case gets a new page whose signals are set before it is built, so this tests the first
    // render and not a change from one state to another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Calls calls;
        Signals s = offered(c.installable);
        s.stage.set(c.stage);
        s.failure.set(c.failure);
        Page page(component(BannersView, {{}, s, fakes(calls)}));
        auto banner = page.find(".kit-banners > .kit-banner");
        EXPECT_EQ(banner.attr("role"), "status");
        EXPECT_EQ(banner.find(".kit-banner-text").text(), c.text);
        // The version stands in its own strong element in every wording, which is why this check
        // needs no column in the table.
        EXPECT_EQ(banner.find(".kit-banner-text strong").text(), "0.1.65");
        EXPECT_EQ(buttons(page), c.buttons);
    }
}

TEST(Banners, ButtonsOfTheUpdateBanner) {
    kit_record();
    Calls calls;
    Page page(component(BannersView, {{}, offered(true), fakes(calls)}));
    auto install = page.find(".kit-banner-link");
    EXPECT_EQ(install.attr("title"),
              "Download 0.1.65, check it, install it in place of this version and restart Quillora");
    auto close = page.find(".kit-banner-close");
    EXPECT_EQ(close.attr("title"), "Hide until the next launch");
    EXPECT_EQ(close.attr("aria-label"), "Hide the update notice");

    // A page with signals of its own, so the two offers don't affect each other.
    Page download(component(BannersView, {{}, offered(false), fakes(calls)}));
    // Only installing in place carries a title that explains the steps; a plain download has none.
    EXPECT_FALSE(download.find(".kit-banner-link").attr("title"));

    // The offer was still pending and no task ran, so the click alone removes the banner.
    page.click(close);
    EXPECT_FALSE(page.exists(".kit-banner"));
}

TEST(Banners, InstallHandsACopyToTheInstallerAndShowsProgress) {
    kit_record();
    Calls calls;
    std::vector<std::string> clicked;
    BannersProps props{.on_update_clicked = [&](std::string v) { clicked.push_back(v); }, .statistics = true};
    Signals s = offered(true);
    // Left over from an earlier try; the click has to clear it, or the old reason would come back
    // once the stage ends.
    s.failure.set("the download failed");
    Page page(component(BannersView, {props, s, fakes(calls)}));
    page.click(".kit-banner-link");
    ASSERT_EQ(calls.installs.size(), 1u);
    EXPECT_EQ(calls.installs[0], OFFERED);
    // The stage is already set when the task starts, so the buttons vanish with the click and a
    // second press can't start a second install.
    EXPECT_EQ(calls.stage_at_install, (Stage{Stage::Kind::Downloading, 0}));
    EXPECT_EQ(s.failure.peek(), std::nullopt);
    EXPECT_EQ(clicked, std::vector<std::string>{"0.1.65"});
    // Statistics are on here, so only the presence of the callback keeps the choice from being
    // recorded.
    EXPECT_TRUE(calls.chosen.empty());  // the callback took it: nothing recorded
    // The fake task ends without reporting, so the banner stays at the stage the click gave it.
    EXPECT_EQ(page.text(".kit-banner-text"), "Downloading Quillora 0.1.65\u2026 0.0 MB");
    EXPECT_TRUE(buttons(page).empty());
}

TEST(Banners, DownloadOpensTheOfferedAddressInTheBrowser) {
    kit_record();
    test_support::FakePrograms programs;
    auto log = programs.folder / "xdg-open.log";
    // Stands in for the system's opener and logs its arguments, so no browser starts.
    programs.add_recorder("xdg-open", log);
    Calls calls;
    auto fake = fakes(calls);
    // A copy, because the shared fakes are const; only open is put back to the real one, and the
    // rest still report to calls.
    Services real_open = *fake;
    real_open.open = services().open;
    std::vector<std::string> clicked;
    BannersProps props{.on_update_clicked = [&](std::string v) { clicked.push_back(v); }};
    Page page(component(BannersView, {props, offered(false), std::make_shared<const Services>(real_open)}));
    page.click(page.find_text(".kit-banner-link", "Download"));
    // The opener is a program of its own and writes its log in its own time, so the test waits
    // until something is there.
    EXPECT_TRUE(test_support::eventually([&] { return !test_support::recorded_args(log).empty(); }));
    // Exactly one argument, with the query part intact: the address is neither split nor cut at
    // the question mark.
    EXPECT_EQ(test_support::recorded_args(log), std::vector<std::string>{OFFERED.url});
    EXPECT_TRUE(calls.installs.empty());
    EXPECT_EQ(clicked, std::vector<std::string>{"0.1.65"});
}

// Without a callback the statistics setting decides whether the choice is recorded. The address is
// opened either way.
TEST(Banners, UpdateClicksAreRecordedOnlyWithStatisticsAndNoCallback) {
    kit_record();
    for (bool statistics : {false, true}) {
        Calls calls;
        Page page(component(BannersView, {{.statistics = statistics}, offered(false), fakes(calls)}));
        page.click(".kit-banner-link");
        EXPECT_EQ(calls.chosen, statistics ? std::vector<std::string>{"0.1.65"} : std::vector<std::string>{});
        EXPECT_EQ(calls.opened, std::vector<std::string>{OFFERED.url});
    }
}

// The address decides whether there is a link at all: without one the link text is ignored, and
// with one but no text the button reads "Open".
TEST(Banners, NoticeBannerLinksAndDismissal) {
    kit_record();
    struct Case {
        std::optional<std::string> link_text, url;
        std::optional<std::string> link;  // the link button's text, none without one
    } cases[] = {
        {std::nullopt, "https://www.orvandel.example/news", "Open"},
        {"Read more", "https://www.orvandel.example/news", "Read more"},
        {"Read more", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Calls calls;
        Signals s;
        s.notice.set(Notice{.id = "n1", .text = "Quillora has a new look.", .link_text = c.link_text, .url = c.url});
        Page page(component(BannersView, {{}, s, fakes(calls)}));
        auto banner = page.find(".kit-banner.kit-notice");
        EXPECT_EQ(banner.attr("class"), "kit-banner kit-notice");
        EXPECT_EQ(banner.attr("role"), "status");
        EXPECT_EQ(banner.find(".kit-banner-text").text(), "Quillora has a new look.");
        auto link = banner.find(".kit-banner-link");
        // A link that wasn't found tests as false and becomes nullopt, so one comparison covers
        // both a wrong text and a button that shouldn't be there.
        EXPECT_EQ(link ? std::optional(link.text()) : std::nullopt, c.link);
        if (link) {
            page.click(link);
            // Compared before the close button is pressed; it also shows that following the link
            // leaves the notice in place, since the close button is used next.
            EXPECT_EQ(calls.opened, std::vector<std::string>{*c.url});
        }
        auto close = banner.find(".kit-banner-close");
        EXPECT_EQ(close.attr("title"), "Don't show this message again");
        EXPECT_EQ(close.attr("aria-label"), "Dismiss the message");
        // Closing does two things: it passes the notice's id to the dismiss service and takes the
        // banner off the page.
        page.click(close);
        EXPECT_EQ(calls.dismissed, std::vector<std::string>{"n1"});
        EXPECT_FALSE(page.exists(".kit-notice"));
    }
}

TEST(Banners, DismissingWritesTheIdForGood) {
    kit_record();
    test_support::TempFolder config;
    // Set before the click, so that the real dismiss service writes into the temporary folder and
    // not into the person's own configuration.
    test_support::ScopedEnv xdg("XDG_CONFIG_HOME", config.path.string());
    Signals s;
    s.notice.set(Notice{.id = "n1", .text = "Hello."});
    // The real services, not the fakes: this follows the dismissal all the way to the file.
    Page page(component(BannersView, {{}, s, std::make_shared<const Services>(services())}));
    page.click(".kit-notice .kit-banner-close");
    // The file is a JSON array of ids, compared as text, so a change in spacing or layout fails
    // here too.
    EXPECT_EQ(test_support::read_text(config / "orvandel" / "dismissed-notices.json"), R"(["n1"])");
    EXPECT_FALSE(page.exists(".kit-notice"));
}

// Versions and notice texts come from a feed, so markup in them has to be shown as characters and
// never become elements.
TEST(Banners, TextsFromOutsideShowLiterally) {
    kit_record();
    Calls calls;
    Signals s = offered(false);
    auto update = OFFERED;
    update.version = "0.1.65<script>";
    s.update.set(update);
    s.notice.set(Notice{.id = "n1", .text = "<img src=x onerror=alert(1)>"});
    Page page(component(BannersView, {{}, s, fakes(calls)}));
    EXPECT_EQ(page.text(".kit-banner strong"), "0.1.65<script>");
    EXPECT_EQ(page.text(".kit-notice .kit-banner-text"), "<img src=x onerror=alert(1)>");
    // The text checks compare what is shown; these two show that no element was created from it.
    EXPECT_FALSE(page.exists("script"));
    EXPECT_FALSE(page.exists("img"));
}

TEST(Banners, MarkupOrderStylesheetAndChildren) {
    kit_record();
    Calls calls;
    Signals s = offered(false);
    s.notice.set(Notice{.id = "n1", .text = "Hello."});
    // The child uses the banner class as well, with a second class to tell it from the kit's own.
    Page page(component(BannersView, {{.children = ::ui::div(::ui::cls("kit-banner mine"), "Mine")}, s, fakes(calls)}));
    EXPECT_EQ(page.text("style"), stylesheet());
    // The stylesheet is compared with a stored copy, so a change to the styles needs the same
    // change in banners.css.
    EXPECT_EQ(stylesheet(), golden("banners.css"));
    // Takes direct children only, so the count of 3 also shows that nothing else sits in the
    // strip. The order is fixed: update, notice, then the application's children.
    auto strip = page.all(".kit-banners > *");
    ASSERT_EQ(strip.size(), 3u);
    EXPECT_EQ(strip[0].attr("class"), "kit-banner");
    EXPECT_EQ(strip[1].attr("class"), "kit-banner kit-notice");
    EXPECT_EQ(strip[2].attr("class"), "kit-banner mine");
    EXPECT_FALSE(page.exists(".kit-consent"));
}

TEST(Banners, TasksStartOnceWithTheProperties) {
    kit_record();
    Calls calls;
    BannersProps props{.on_new_version = [](std::string) {}, .statistics = true};
    Page page(component(BannersView, {props, Signals{}, fakes(calls)}));
    // Long enough to show a repeated start: the fakes have ended by now, and one entry in each
    // list means that neither was started again.
    page.advance(10s);
    EXPECT_EQ(calls.update_task_statistics, std::vector<bool>{true});
    EXPECT_TRUE(calls.update_task_callback);
    EXPECT_EQ(calls.statistics_task_statistics, std::vector<bool>{true});
    // With no consent banner shown, nobody has been informed, so nothing may be marked.
    EXPECT_EQ(calls.informed, 0);
}

TEST(Banners, ConsentBannerAnswersAndMarksThePersonInformed) {
    kit_record();
    for (bool ok : {true, false}) {
        Calls calls;
        Signals s;
        s.consent_shown.set(true);
        Page page(component(BannersView, {{}, s, fakes(calls)}));
        // Showing the banner is what counts as informing, so the mark is made before any answer,
        // and the check after the click shows that answering doesn't make it twice.
        EXPECT_EQ(calls.informed, 1);
        auto banner = page.find(".kit-consent");
        EXPECT_EQ(banner.attr("class"), "kit-banner kit-consent");
        // The trailing space belongs to the bold part and separates it from the sentence that
        // follows.
        EXPECT_EQ(banner.find("strong").text(), "Quillora shares anonymous usage statistics. ");
        EXPECT_EQ(banner.find(".kit-banner-text").text(),
                  "Quillora shares anonymous usage statistics. Whether it is installed and opened, and its version and "
                  "operating system \u2014 never your files, data, accounts or anything you type.");
        page.click(page.find_text(".kit-consent .kit-banner-link", ok ? "OK" : "Turn off"));
        // "OK" stores true and "Turn off" stores false; both answers hide the banner.
        EXPECT_EQ(calls.consents, std::vector<bool>{ok});
        EXPECT_FALSE(page.exists(".kit-consent"));
        EXPECT_EQ(calls.informed, 1);
    }
}

// Uses the Banners component with its real tasks, so the order and timing of requests are checked
// at the transport: the update feed at 3 seconds, the notice at 4.
TEST(Banners, TheNoticeTaskAsksAfterFourSecondsOnly) {
    auto& transport = kit_record();
    test_support::TempFolder config;
    test_support::ScopedEnv xdg("XDG_CONFIG_HOME", config.path.string());
    // Clears the variable for this test, since a machine that has it set would otherwise send no
    // requests at all.
    test_support::ScopedEnv enabled("DISABLE_UPDATE_CHECK", std::nullopt);
    const std::string own = "https://www.orvandel.example/downloads/quillora/notice.json";
    // The {app} in the text is replaced with the application's name before it is shown. There is
    // no link text, so the button falls back to "Open".
    transport.answers[own] = {R"({"id":"n1","text":"{app} has a new look.","url":"https://www.orvandel.example/news"})", 200};
    // The log is compared as a whole below, so it has to start empty.
    transport.log.clear();
    {
        Page page(component(Banners, BannersProps{}));
        const std::string feed = "https://www.orvandel.example/downloads/quillora/latest/latest.json";
        // One millisecond short of the notice's time; the single millisecond further down then
        // tips it over.
        page.advance(3999ms);
        page.settle();
        EXPECT_EQ(transport.urls(), std::vector<std::string>{feed});  // the update check, at 3 s
        page.advance(1ms);
        page.settle();
        EXPECT_EQ(transport.urls(), (std::vector<std::string>{feed, own}));
        EXPECT_EQ(page.text(".kit-notice .kit-banner-text"), "Quillora has a new look.");
        EXPECT_EQ(page.text(".kit-notice .kit-banner-link"), "Open");
        // The feed gave nothing, and there is no consent to ask.
        EXPECT_EQ(page.count(".kit-banner"), 1u);
        EXPECT_FALSE(page.exists(".kit-consent"));
    }
    transport.log.clear();
    {
        // With the variable set, neither the update check nor the notice goes out, even after a
        // whole minute, far past both of their times.
        test_support::ScopedEnv disabled("DISABLE_UPDATE_CHECK", "");
        Page page(component(Banners, BannersProps{}));
        page.advance(60s);
        page.settle();
        EXPECT_TRUE(transport.log.empty());
        EXPECT_FALSE(page.exists(".kit-notice"));
    }
    // The transport is held by reference and outlives this test, so its answer is removed before
    // another test can receive it.
    transport.answers.erase(own);
}
