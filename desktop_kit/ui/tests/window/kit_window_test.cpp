// The kit's pieces in a real window: a root with the header, a toolbar of three tabs, the
// region badge, the banners (0.1.65 offered, not installable, and a notice) and the settings
// window that the gear opens, driven by real clicks and keys.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "base/testing/fake_programs.h"
#include "desktop_kit/services/browser.h"
#include "desktop_kit/services/feedback.h"
#include "desktop_kit/ui/banners.h"
#include "desktop_kit/ui/header.h"
#include "desktop_kit/ui/settings.h"
#include "desktop_kit/ui/theme.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"
#include "ui/ui.h"

using namespace std::chrono_literals;
using namespace desktop_kit::ui;
using ::ui::cls;
using ::ui::component;
using ::ui::div;
using ::ui::Node;
namespace drive = ui::host::testing;

namespace {

const char* const OFFERED_URL = "https://www.orvandel.example/en/apps/quillora";

// The application's side of the page: its palette on the body, light and dark.
const char* const PAGE_STYLE =
    "body { margin: 0; background: rgb(24, 24, 27); color: #e6e8ec; font: 14px sans-serif; --kit-accent: #6ea8fe }\n"
    "body.light { background: #fafafa; color: #18181b; --kit-bar: #f4f4f5; --kit-line: #d4d4d8; --kit-hover: "
    "rgba(0, 0, 0, 0.05); --kit-text: #18181b; --kit-muted: #71717a; --kit-accent: #2563eb }\n"
    ".content { padding: 24px 16px }\n"
    ".probe { width: 10px; height: var(--kit-header-h) }";

struct Counts {
    int closes = 0;
};

struct RootProps {
    Counts* counts;
    bool operator==(const RootProps&) const = default;
};

Node Root(const RootProps& props) {
    auto theme = theme::use_theme();
    auto open = ::ui::use_signal(false);
    auto toolbar = ::ui::use_signal(true);
    auto tab = ::ui::use_signal(0);
    auto signals = ::ui::use_once([] {
        banners::Signals s;
        s.update.set(desktop_kit::update_check::UpdateInfo{"0.1.65", "", OFFERED_URL, ""});
        s.notice.set(desktop_kit::notice::Notice{
            .id = "n1", .text = "Quillora now names chapters for you.", .url = "https://www.orvandel.example/news"});
        return s;
    });
    auto services = ::ui::use_once([] {
        auto s = banners::services();
        s.notice_task = nullptr;  // the notice is there from the start
        return std::make_shared<const banners::Services>(std::move(s));
    });
    std::vector<Node> tabs;
    for (int i = 0; const char* name : {"Takes", "Library", "Calendar"}) {
        tabs.push_back(::ui::button(cls(tab.read() == i ? "kit-tab kit-on" : "kit-tab"), ::ui::on_click([=] { tab.set(i); }),
                                    name));
        ++i;
    }
    Counts* counts = props.counts;
    return div(
        ::ui::style(PAGE_STYLE),
        component(header::Header,
                  {.on_settings = [=] { open.set(true); },
                   .on_mcp = [] {},
                   .trailing = component(header::ModelBadge, {"AI region", "europe", "click to change it", [] {}})}),
        toolbar.read() ? component(header::Toolbar, {div(cls("kit-tabs"), tabs)}) : Node{},
        component(banners::BannersView, {{}, signals, services}),
        div(cls("content"), div(cls("probe")),
            ::ui::button(cls("toggle-toolbar"), ::ui::on_click([=] { toolbar.set(!toolbar.peek()); }), "Toolbar")),
        open.read() ? component(settings::SettingsWindow,
                                {theme,
                                 [=] {
                                     ++counts->closes;
                                     open.set(false);
                                 },
                                 div(cls("kit-set-row"), ::ui::span(cls("kit-set-label"), "Record the sound"),
                                     ::ui::span(cls("kit-set-muted"), "Microphone"))})
                    : Node{});
}

double number(ui::host::Window& w, const std::string& expression) {
    auto v = drive::query(w, expression);
    return v && v->is_number() ? v->get<double>() : -1;
}

bool body_light(ui::host::Window& w) {
    auto v = drive::query(w, "document.body.classList.contains('light')");
    return v && *v == true;
}

// Pumps the loop for a while, for what must not happen.
void quietly(std::chrono::milliseconds d) { ui::host::run_until([] { return false; }, d); }

}  // namespace

TEST(KitWindow, HeaderBannersSettingsThemeAndEscape) {
    test_support::FakePrograms programs;
    auto opened = programs.folder / "xdg-open.log";
    programs.add_recorder("xdg-open", opened);
    drive::prefer_dark(false);

    Counts counts;
    ui::host::Options options;
    options.open_address = [](const std::string& address) { desktop_kit::browser::open(address); };
    auto made = ui::host::open({.title = "Kit window", .width = 960, .height = 600, .background = {24, 24, 27}},
                               component(Root, {&counts}), options);
    ASSERT_TRUE(made) << made.error().text;
    auto& w = **made;
    ASSERT_TRUE(drive::wait_for(w, "document.querySelector('.kit-header')"));

    // The system's look under Xvfb is light; the body follows it.
    EXPECT_TRUE(drive::wait_for(w, "document.body.classList.contains('light')"));

    // The header's height variable counts the toolbar, and the banners sit below both.
    EXPECT_EQ(number(w, "document.querySelector('.probe').getBoundingClientRect().height"), 82);
    EXPECT_EQ(number(w, "document.querySelector('.kit-banners').getBoundingClientRect().top"), 82);
    ASSERT_TRUE(drive::query(w, "(document.querySelector('.toggle-toolbar').click(), 1)"));
    EXPECT_TRUE(drive::wait_for(w, "!document.querySelector('.kit-toolbar')"));
    EXPECT_EQ(number(w, "document.querySelector('.probe').getBoundingClientRect().height"), 44);
    EXPECT_EQ(number(w, "document.querySelector('.kit-banners').getBoundingClientRect().top"), 44);
    ASSERT_TRUE(drive::query(w, "(document.querySelector('.toggle-toolbar').click(), 1)"));
    EXPECT_TRUE(drive::wait_for(w, "document.querySelector('.probe').getBoundingClientRect().height == 82"));

    // The system turns dark.
    drive::prefer_dark(true);
    EXPECT_TRUE(drive::wait_for(w, "!document.body.classList.contains('light')"));

    ASSERT_TRUE(drive::click(w, ".kit-tab:nth-child(2)"));
    EXPECT_TRUE(drive::wait_for(w, "document.querySelector('.kit-tab.kit-on').textContent == 'Library'"));
    auto header_png = std::filesystem::temp_directory_path() / "quillora-kit-header.png";
    // The banner strip in the accent colour, just under the toolbar.
    auto banner = drive::screenshot_showing(w, header_png, ".kit-banner", {0x6e, 0xa8, 0xfe});
    EXPECT_TRUE(banner) << banner.error().text;
    std::printf("screenshot: %s\n", header_png.c_str());

    // "Feedback" and "Download" reach the browser; the page stays where it is.
    // The opener's record holds the latest run's arguments.
    auto reaches_browser = [&](const std::string& selector, const std::string& address) {
        std::filesystem::remove(opened);
        if (!drive::click(w, selector)) return false;
        ui::host::run_until([&] { return !test_support::recorded_args(opened).empty(); }, drive::page_wait);
        EXPECT_EQ(test_support::recorded_args(opened), std::vector<std::string>{address}) << selector;
        return true;
    };
    EXPECT_TRUE(reaches_browser("a.kit-btn", desktop_kit::feedback::contact_url()));
    EXPECT_TRUE(reaches_browser(".kit-banner:not(.kit-notice) .kit-banner-link", OFFERED_URL));
    EXPECT_EQ(*drive::query(w, "location.href"), "quillora://app/");

    // The gear opens the settings; a click inside stays; Escape closes, once.
    ASSERT_TRUE(drive::click(w, "button[aria-label=Settings]"));
    ASSERT_TRUE(drive::wait_for(w, "document.querySelector('.kit-set-backdrop')"));
    ASSERT_TRUE(drive::click(w, ".kit-set-head h2"));
    quietly(200ms);
    EXPECT_TRUE(drive::query(w, "!!document.querySelector('.kit-set-backdrop')").value_or(false));
    ASSERT_TRUE(drive::press("Escape"));
    EXPECT_TRUE(drive::wait_for(w, "!document.querySelector('.kit-set-backdrop')"));
    EXPECT_EQ(counts.closes, 1);
    ASSERT_TRUE(drive::press("Escape"));
    quietly(300ms);
    EXPECT_EQ(counts.closes, 1);

    // Open again: a click on the dimmed area outside the panel closes it.
    ASSERT_TRUE(drive::click(w, "button[aria-label=Settings]"));
    ASSERT_TRUE(drive::wait_for(w, "document.querySelector('.kit-set-window')"));
    auto settings_png = std::filesystem::temp_directory_path() / "quillora-kit-settings.png";
    // The dark look's panel colour.
    auto panel = drive::screenshot_showing(w, settings_png, ".kit-set-window", {0x1a, 0x1d, 0x24});
    EXPECT_TRUE(panel) << panel.error().text;
    std::printf("screenshot: %s\n", settings_png.c_str());
    ASSERT_TRUE(drive::click_at(w, {40, 300}));
    EXPECT_TRUE(drive::wait_for(w, "!document.querySelector('.kit-set-backdrop')"));
    EXPECT_EQ(counts.closes, 2);

    // The person's choice of "Light" outlasts the system's changes.
    ASSERT_TRUE(drive::click(w, "button[aria-label=Settings]"));
    ASSERT_TRUE(drive::wait_for(w, "document.querySelector('.kit-set-seg')"));
    ASSERT_TRUE(drive::click(w, ".kit-set-seg button:nth-child(2)"));
    EXPECT_TRUE(drive::wait_for(w, "document.body.classList.contains('light')"));
    drive::prefer_dark(false);
    drive::prefer_dark(true);
    quietly(300ms);
    EXPECT_TRUE(body_light(w));
    drive::prefer_dark(false);
    ui::host::close(w);
}
