// The page never leaves home: links away, new windows and scripted navigations are refused,
// and their web addresses reach the opener the host was given.
#include "window_fixture.h"

#include <algorithm>

using namespace ui;
using namespace window_test;
namespace drive = ui::host::testing;

namespace {

Node Links() {
    auto clicks = use_signal(0);
    auto link = [](const char* name, const char* href, bool blank) {
        return element("a", cls(name), attr("href", href), blank ? attr("target", "_blank") : attr("data-same", "1"),
                       inline_style("display: block; font: 20px sans-serif; margin: 10px"), name);
    };
    return div(link("plain", "https://example.invalid/plain", false), link("blank", "HTTP://example.invalid/blank", true),
               link("mail", "mailto:someone@example.invalid", false),
               button(cls("more"), on_click([=] { clicks.set(clicks.peek() + 1); }), std::to_string(clicks.read())));
}

}  // namespace

TEST(NavigationWindow, AddressesAwayGoToTheOpenerAndThePageStays) {
    std::vector<std::string> opened;
    ui::host::Options options;
    options.open_address = [&](const std::string& address) { opened.push_back(address); };
    auto w = open_main(component(Links), options);
    ASSERT_TRUE(w);
    ASSERT_TRUE(drive::wait_for(*w, "document.querySelector('a.plain')"));

    ASSERT_TRUE(drive::click(*w, "a.plain"));
    ASSERT_TRUE(drive::click(*w, "a.mail"));  // not a web address: refused, handed to nobody
    ASSERT_TRUE(drive::click(*w, "a.blank"));
    // A script's window.open without a person's gesture is blocked before it gets this far.
    ASSERT_TRUE(drive::query(*w, "(window.open('https://example.invalid/opened'), 1)"));
    ASSERT_TRUE(drive::query(*w, "(location.href = 'https://example.invalid/assigned', 1)"));
    EXPECT_TRUE(ui::host::run_until([&] { return opened.size() >= 3; }, drive::page_wait));
    // The new-window request and the script's navigation reach the host on separate ways, in either order.
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string>{"http://example.invalid/blank", "https://example.invalid/assigned",
                                                "https://example.invalid/plain"}));

    // Still the same page, still live.
    EXPECT_EQ(*drive::query(*w, "location.href"), "quillora://app/");
    ASSERT_TRUE(drive::click(*w, "button.more"));
    EXPECT_TRUE(shows(*w, "button.more", "1"));
    ui::host::close(*w);
}
