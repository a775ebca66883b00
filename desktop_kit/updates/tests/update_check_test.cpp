/*
 * Feeds literal JSON and version strings to read, is_newer and newer_than, then drives check
 * itself through a recording transport. The table tests pair each input with its expected result
 * and print the input on failure, so a broken row can be found. Wherever a feed is compared, the
 * running version is 0.1.64, and getting the page as the address means that no usable build was
 * found. The last test also depends on environment variables, held by ScopedEnv objects whose
 * scopes mark off its cases.
 */
#include <gtest/gtest.h>

#include "base/testing/temp_folder.h"
#include "desktop_kit/tests/fake_transport.h"
#include "desktop_kit/updates/update_check.h"

using namespace desktop_kit;
using update_check::UpdateInfo;
using test_support::ScopedEnv;

namespace {

const std::string page = "https://site.test/en/apps/quillora";

std::optional<UpdateInfo> mac(const std::string& body) {
    return update_check::newer_than(body, "0.1.64", "macos", "aarch64", page);
}

// The artifacts text is spliced in as raw JSON, so a case can repeat a key, as the row with two
// "tarball" entries does.
std::string feed_with(const std::string& os, const std::string& artifacts) {
    return R"({"version":"0.1.65","tag":"t","platforms":{")" + os + R"(":)" + artifacts + "}}";
}

}  // namespace

TEST(UpdateCheck, VersionsCompareAsNumbersAndIgnoreSuffixes) {
    struct Case { const char* candidate; const char* current; bool newer; } cases[] = {
        {"0.1.64", "0.1.64", false},
        {"0.1.65", "0.1.64", true},
        {"v0.1.65", "0.1.64", true},
        {"vv0.1.65", "0.1.64", true},
        {"V0.1.65", "0.1.64", false},   // only lower-case v is removed
        {" 0.1.65", "0.1.64", false},   // white space makes it unparsable
        {"0.1.64-rc1", "0.1.64", false},
        {"0.1.65-beta", "0.1.64", true},
        {"1.2.4+build", "1.2.3", true},
        {"0.2", "0.1.64", false},
        {"0.1.x", "0.1.64", false},
        {"1.10.0", "1.9.9", true},
        {"+1.+2.3", "1.2.2", true},
        {"1.2.+3", "1.2.2", false},  // the third piece is cut at its "+"
        {"1.2.3.9", "1.2.3", false},    // pieces after the third are ignored
        {"1.2.-", "1.2.0", false},      // an empty patch before the suffix
        {"4294967296.0.0", "1.0.0", false},
        {"4294967295.0.0", "1.0.0", true},
        {"1.-1.0", "0.0.0", false},
        {"0.1.65", "garbage", false},
    };
    for (auto& c : cases) EXPECT_EQ(update_check::is_newer(c.candidate, c.current), c.newer) << c.candidate << " " << c.current;
}

// Repeats are refused in the feed object, in "platforms" and within one artifact, but two
// artifacts of a system may share a key. One bad artifact, such as the one without a url, refuses
// the whole feed.
TEST(UpdateCheck, ReadingRefusesRepeatsExceptInsideASystemsMap) {
    struct Case { std::string body; bool feed; } cases[] = {
        {R"({"version":"0.1.65"})", true},
        {R"({"version":"0.1.65","version":"0.1.66"})", false},
        {R"({"version":"0.1.65","platforms":{"linux":{},"linux":{}}})", false},
        {R"({"version":"0.1.65","platforms":{"linux":{"a":{"url":"u","url":"v"}}}})", false},
        {R"({"version":"0.1.65","platforms":{"linux":{"a":{"sha256":"x"}}}})", false},  // no url
        {R"({"version":"0.1.65","platforms":{"linux":{"a":{"url":"u"},"a":{"url":"v"}}}})", true},
        {R"({"version":"0.1.65","tag":null})", false},
        {R"({"version":1})", false},
        {R"({"version":"0.1.65"} x)", false},
        {R"({"version":"0.1.65","platforms":[]})", false},
        {R"({"version":"0.1.65","other":{"x":1,"x":2}})", true},  // unknown keys are ignored
    };
    for (auto& c : cases) EXPECT_EQ(update_check::read(c.body).has_value(), c.feed) << c.body;
    // Index 5 is the row where "a" appears twice; a row inserted above it would shift the index.
    auto repeated = update_check::read(cases[5].body);
    EXPECT_EQ(repeated->platforms.linux.at("a").url, "v");  // the later replaces the earlier
}

// Covers the order of preference in choose: package kind, exact processor name, a key containing
// that name, then a sole entry. With "universal" and "intel" on aarch64 nothing matches and there
// are two entries, so the page is expected. "amd64" wins over "x64" because it stands earlier in
// the alias list.
TEST(UpdateCheck, TheBuildForThisMachine) {
    struct Case { std::string os, arch, artifacts; std::string chosen; } cases[] = {
        {"macos", "aarch64", R"({"dmg":{"url":"D"},"arm64":{"url":"A"}})", "D"},
        {"macos", "aarch64", R"({"arm64":{"url":"A"},"universal":{"url":"U"}})", "A"},
        {"macos", "aarch64", R"({"mac-arm64":{"url":"A"},"mac-x64":{"url":"X"}})", "A"},
        {"macos", "aarch64", R"({"universal":{"url":"U"}})", "U"},
        {"macos", "aarch64", R"({"universal":{"url":"U"},"intel":{"url":"I"}})", ""},
        {"linux", "x86_64", R"({"appimage":{"url":"P"},"tarball":{"url":"T"}})", "P"},
        {"linux", "x86_64", R"({"linux-arm64":{"url":"A"},"linux-x64":{"url":"X"}})", "X"},
        {"linux", "x86_64", R"({"tarball":{"url":"T1"},"tarball":{"url":"T2"}})", "T2"},
        {"linux", "x86_64", R"({"amd64":{"url":"M"},"x64":{"url":"X"}})", "M"},
        {"windows", "x86_64", R"({"exe":{"url":"E"},"msi":{"url":"M"}})", "M"},
        {"linux", "riscv64", R"({"riscv64":{"url":"R"},"other":{"url":"O"}})", "R"},
        {"linux", "x86_64", R"({"tarball":{"url":""}})", ""},  // an empty address: the page
    };
    for (auto& c : cases) {
        auto info = update_check::newer_than(feed_with(c.os, c.artifacts), "0.1.64", c.os, c.arch, page);
        // Has to stop the test on failure, since info is dereferenced on the next line.
        ASSERT_TRUE(info) << c.artifacts;
        EXPECT_EQ(info->url, c.chosen.empty() ? page : c.chosen + "?src=updater") << c.artifacts;
    }
}

TEST(UpdateCheck, WhatANewerFeedGives) {
    auto info = mac(R"({"version":"v0.1.65","tag":"spring","platforms":{"macos":{"dmg":{"url":"https://h/app.dmg","sha256":"AB"}}}})");
    EXPECT_EQ(info, (UpdateInfo{"v0.1.65", "spring", "https://h/app.dmg?src=updater", "AB"}));
    EXPECT_EQ(mac(R"({"version":"0.1.65","platforms":{"macos":{"dmg":{"url":"https://h/a?x=1"}}}})")->url,
              "https://h/a?x=1?src=updater");
    // The feed has builds for linux only, so the macos map is empty: the page becomes the address,
    // and the digest stays empty instead of being taken from the linux build.
    EXPECT_EQ(mac(R"({"version":"0.1.65","platforms":{"linux":{"tarball":{"url":"u","sha256":"s"}}}})"),
              (UpdateInfo{"0.1.65", "", page, ""}));
    EXPECT_EQ(mac(R"({"version":"0.1.64"})"), std::nullopt);
    EXPECT_EQ(mac("not json"), std::nullopt);
}

TEST(UpdateCheck, OneGetWhateverTheStatusAndNoneWhenSwitchedOff) {
    FakeTransport unused;
    std::vector<http::Request> sent;
    app::App app = unused.app();
    // Each request is recorded and answered with status 500, yet the body must still be read as a
    // feed.
    app.http = [&](http::Request r) -> std::optional<http::Response> {
        sent.push_back(r);
        return http::Response{R"({"version":"0.1.65","platforms":{"linux":{"tarball":{"url":"https://h/q.tar.gz","sha256":"ab"}}}})", 500};
    };
    ScopedEnv url("ORVANDEL_UPDATE_URL", "http://127.0.0.1:9/feed");
    {
        ScopedEnv enabled("DISABLE_UPDATE_CHECK", std::nullopt);
        auto info = update_check::check(&app);
        ASSERT_TRUE(info);
        // The feed lists only a linux tarball, so this address needs a build whose
        // build_target::os is "linux"; the tarball is matched by kind, whatever the processor.
        EXPECT_EQ(info->url, "https://h/q.tar.gz?src=updater");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].url, "http://127.0.0.1:9/feed");
        EXPECT_EQ(sent[0].user_agent, "quillora/0.1.64 (updater)");
        EXPECT_EQ(sent[0].timeout, std::chrono::seconds(5));
    }
    {
        // The variable is present but has no content: check looks only at its presence.
        ScopedEnv disabled("DISABLE_UPDATE_CHECK", "");
        EXPECT_EQ(update_check::check(&app), std::nullopt);
        // Still the one request from the block above, which shows that the switch acts before
        // anything is sent.
        EXPECT_EQ(sent.size(), 1u);
    }
    ScopedEnv enabled("DISABLE_UPDATE_CHECK", std::nullopt);
    // With the variable absent, the empty result has to come from the null record.
    EXPECT_EQ(update_check::check(nullptr), std::nullopt);
}
