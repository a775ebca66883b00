/*
 * Covers which addresses the browser service accepts and how it hands them to the opener. A fake
 * xdg-open records its arguments in a file, so the tests can tell what was started without opening
 * anything.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/testing/fake_programs.h"
#include "base/testing/temp_folder.h"
#include "desktop_kit/services/browser.h"

using namespace desktop_kit;
using namespace std::chrono_literals;

TEST(Browser, AcceptsOnlyPlainWebAddresses) {
    // The text is a std::string because one case holds a zero byte; its explicit length of 11
    // keeps the "b" behind it.
    struct Case { std::string text; bool ok; } cases[] = {
        {"  HTTPS://Example.com/a?b=c  ", true},
        {"http://", true},
        {"https://x.example/\x1b", true},  // other control characters are not refused
        {"ftp://example.com", false},
        {"https:/x", false},
        {"example.com", false},
        {"http", false},
        {"", false},
        {" \t\n", false},
        {"https://a b", false},
        {"https://a\tb", false},
        {"https://a\u00a0b", false},
        {"https://a\u3000b", false},
        {"https://a\"b", false},
        {"https://a'b", false},
        {"https://a`b", false},
        {"https://a|b", false},
        {"https://a^b", false},
        {"https://a<b", false},
        {"https://a>b", false},
        {std::string("https://a\0b", 11), false},  // would cut the address short
        {"https://a\xff", false},                  // not UTF-8
    };
    for (auto& c : cases) EXPECT_EQ(browser::is_web_url(c.text), c.ok) << c.text;
}

TEST(Browser, OpenerGetsTheTrimmedAddressAsItsOnlyArgument) {
    test_support::FakePrograms fakes;
    auto log = fakes.folder / "args";
    fakes.add_recorder("xdg-open", log);
    auto planted = fakes.folder / "M";
    // A shell would expand ${IFS} to white space and create the planted file. The address itself
    // contains no space, which would get it refused before the opener ran.
    std::string address = "https://x.example/$(touch${IFS}" + planted.string() + ")";
    EXPECT_TRUE(browser::open(" \n" + address + " "));
    // The opener runs on its own, so its record may appear only after open has returned.
    ASSERT_TRUE(test_support::eventually([&] { return std::filesystem::exists(log); }));
    EXPECT_EQ(test_support::recorded_args(log), std::vector<std::string>{address});
    EXPECT_FALSE(std::filesystem::exists(planted));
}

TEST(Browser, RefusedAddressStartsNothing) {
    test_support::FakePrograms fakes;
    auto log = fakes.folder / "args";
    fakes.add_recorder("xdg-open", log);
    EXPECT_FALSE(browser::open("javascript:alert(1)"));
    EXPECT_FALSE(browser::open("https://a b"));
    // Gives an opener started by mistake time to write its record; checking at once could pass too
    // early.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(std::filesystem::exists(log));
}

// Where the opener isn't installed the person is told what to install, as for opening a file;
// nothing is started.
TEST(Browser, AMissingOpenerOrAddressIsTold) {
    // With no programs on the path, the lookup of the opener fails even where it is installed.
    test_support::ScopedEnv path("PATH", "/nowhere");
    auto opened = browser::open_address(" https://x.example/contact ");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text, "No program to open https://x.example/contact is installed: install xdg-utils.");
    EXPECT_FALSE(browser::open("https://x.example/contact"));
    EXPECT_EQ(browser::open_address("javascript:alert(1)").error().text, "\"javascript:alert(1)\" isn't a web address.");
}
