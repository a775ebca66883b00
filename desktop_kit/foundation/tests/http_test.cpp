/*
 * Checks the request helpers against a fake transport that answers from a table keyed by URL and
 * logs what it was sent. The first test compares the logged request with the arguments; the second
 * separates get, which hands over a response of any status, from get_ok, which yields a body only
 * on success.
 */
#include <gtest/gtest.h>

#include "desktop_kit/foundation/http.h"
#include "desktop_kit/tests/fake_transport.h"

using namespace desktop_kit;
using namespace std::chrono_literals;

TEST(KitRequests, UserAgentHeadersAndBodyReachTheTransport) {
    FakeTransport t;
    t.answers["https://h.example/x"] = {"hello", 201};
    auto a = t.app();
    auto r = http::send(&a, http::Method::Post, "https://h.example/x", "regions", {{"X-Task", "t"}, {"X-A", "b"}},
                        "{}", 7s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 201);
    // Stops the test here if nothing was logged, since the next line indexes the log.
    ASSERT_EQ(t.log.size(), 1u);
    auto& sent = t.log[0];
    EXPECT_EQ(sent.method, http::Method::Post);
    EXPECT_EQ(sent.user_agent, "quillora/0.1.64 (regions)");
    EXPECT_EQ(sent.headers, (http::Headers{{"X-Task", "t"}, {"X-A", "b"}}));
    EXPECT_EQ(sent.body, "{}");
    EXPECT_EQ(sent.timeout, 7s);

    EXPECT_TRUE(http::get(&a, "https://h.example/x", "notice", 5s));
    EXPECT_EQ(t.log[1].method, http::Method::Get);
    EXPECT_TRUE(t.log[1].headers.empty());
    EXPECT_EQ(t.log[1].body, std::nullopt);
}

TEST(KitRequests, GetOkKeepsOnlySuccessfulBodies) {
    // The pairs 199/200 and 299/300 mark both edges of the accepted range, 200 to 299.
    struct Case { uint16_t status; std::optional<std::string> body; } cases[] = {
        {199, std::nullopt}, {200, "b"}, {299, "b"}, {300, std::nullopt}, {404, std::nullopt}, {500, std::nullopt},
    };
    for (auto c : cases) {
        FakeTransport t;
        t.answers["u"] = {"b", c.status};
        auto a = t.app();
        EXPECT_EQ(http::get_ok(&a, "u", "p", 1s), c.body) << c.status;
        auto whole = http::get(&a, "u", "p", 1s);
        ASSERT_TRUE(whole);  // get answers whatever the status
        EXPECT_EQ(whole->status, c.status);
    }
    FakeTransport t;
    t.answers["empty"] = {"", 200};
    auto a = t.app();
    EXPECT_EQ(http::get_ok(&a, "empty", "p", 1s), "");  // present and empty
    // No answer is registered under this URL, so the result is none rather than an empty body.
    EXPECT_EQ(http::get_ok(&a, "no answer", "p", 1s), std::nullopt);
}
