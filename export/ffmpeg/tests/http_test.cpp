/*
 * Sends requests through the shared client settings to a small local server and checks what comes
 * back as an answer and what as an error. Tests that need a server start their own with fixed
 * answers, and read the request back from its received list where its form matters. The later
 * tests check how failures are worded, first with errors from real connections and then with plain
 * strings.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/testing/http_server.h"
#include "export/ffmpeg/http.h"

namespace quillora_export::http {
namespace {
using namespace std::chrono_literals;
using test_support::Answer;
using test_support::HttpServer;

TEST(Http, AnswersRedirectsAndErrorStatuses) {
    HttpServer server(test_support::routes({
        {"/a", {.body = "hello", .headers = {{"X-Thing", "1"}}}},
        {"/moved", test_support::redirect("/a")},
        {"/broken", {.status = 500, .body = "oops"}},
    }));
    auto ok = send(agent(), {.url = server.url("/a")});
    ASSERT_TRUE(ok) << ok.error().text;
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, "hello");
    // The server sent X-Thing, so header names must match in any letter case.
    EXPECT_EQ(ok->header("x-thing"), "1");

    auto followed = send(agent(), {.url = server.url("/moved")});
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->body, "hello");

    // config() returns a copy, so the change stays with this one agent.
    Config no_redirects = config();
    no_redirects.follow_redirects = false;
    auto stopped = send(agent(no_redirects), {.url = server.url("/moved")});
    ASSERT_TRUE(stopped) << stopped.error().text;
    EXPECT_EQ(stopped->status, 302);
    // The answer is the 302 itself, with its Location as the server sent it, not completed to a
    // full address.
    EXPECT_EQ(stopped->header("Location"), "/a");

    // By default a status of 500 is an error and the body is out of reach; with error_status_fails
    // off, the same reply arrives as an answer.
    auto failed = send(agent(), {.url = server.url("/broken")});
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().text.find("500"), std::string::npos) << failed.error().text;

    Config as_answers = config();
    as_answers.error_status_fails = false;
    auto answered = send(agent(as_answers), {.url = server.url("/broken")});
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 500);
    EXPECT_EQ(answered->body, "oops");
}

TEST(Http, PostSendsBodyAndHeadersWithoutAgentOfItsOwn) {
    HttpServer server([](const test_support::Received&) { return Answer{.body = "{}"}; });
    auto r = send(agent(), {.method = "POST", .url = server.url("/v1/x"), .headers = {{"X-Task", "text"}}, .body = "{\"a\":1}"});
    ASSERT_TRUE(r) << r.error().text;
    auto got = server.received().at(0);
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.body, "{\"a\":1}");
    EXPECT_EQ(got.header("X-Task"), "text");
    EXPECT_FALSE(got.header("User-Agent"));
}

TEST(Http, PostWithoutBodySendsAnEmptyOne) {
    HttpServer server([](const test_support::Received&) { return Answer{.body = "ok"}; });
    auto r = send(agent(), {.method = "POST", .url = server.url("/x")});
    ASSERT_TRUE(r) << r.error().text;
    auto got = server.received().at(0);
    // The length is stated even for an empty body, so the server needn't guess whether one
    // follows.
    EXPECT_EQ(got.header("Content-Length"), "0");
    EXPECT_EQ(got.body, "");
}

TEST(Http, OnlyWebAddresses) {
    auto r = send(agent(), {.url = "file:///etc/passwd"});
    EXPECT_FALSE(r);
}

TEST(Http, StopEndsAStalledAnswer) {
    HttpServer server([](const test_support::Received&) { return Answer{.body = "late", .delay = 20s}; });
    std::atomic<bool> stop{false};
    std::chrono::steady_clock::time_point stopped_at;
    // Past curl's first few looks at the connection, so only its once-a-second look would remain.
    std::thread later([&] {
        std::this_thread::sleep_for(300ms);
        // Taken before the flag is set, so the measured time covers the whole wait. It is read
        // only after the join, so it needs no lock.
        stopped_at = std::chrono::steady_clock::now();
        stop = true;
    });
    auto r = send(agent(), {.url = server.url("/")}, 1024, [&] { return stop.load(); });
    auto ended = std::chrono::steady_clock::now();
    later.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, stopped_text);
    // Shorter than curl's one-second look: a stop noticed only there could come up to a second
    // late.
    EXPECT_LT(ended - stopped_at, 500ms);
}

TEST(Http, SelfSignedServerIsNotTrusted) {
    HttpServer server([](const test_support::Received&) { return Answer{.body = "secret"}; }, true);
    auto r = send(agent(), {.url = server.url("/")});
    ASSERT_FALSE(r);
    EXPECT_TRUE(untrusted(r.error())) << r.error().text;
    EXPECT_EQ(describe(r.error()), r.error().text + ". " + std::string(untrusted_advice));
    // The connection ends in the handshake, before the request goes out, so the server has seen
    // nothing of it.
    EXPECT_TRUE(server.received().empty());
}

TEST(Http, RefusedConnectionGetsNoAdvice) {
    // A failure that has nothing to do with certificates must keep its text unchanged.
    auto r = send(agent(), {.url = "http://127.0.0.1:" + std::to_string(test_support::closed_port()) + "/"});
    ASSERT_FALSE(r);
    EXPECT_FALSE(untrusted(r.error()));
    EXPECT_EQ(describe(r.error()), r.error().text);
}

TEST(Http, DescribeByWordsOnly) {
    std::string advice(untrusted_advice);
    // The letters of the word must stand together: capitals match, but a blank in the middle
    // doesn't.
    struct Case { const char* text; std::string want; } cases[] = {
        {"invalid peer certificate: UnknownIssuer", "invalid peer certificate: UnknownIssuer. " + advice},
        {"SSL CERTIFICATE problem", "SSL CERTIFICATE problem. " + advice},
        {"Connection refused", "Connection refused"},
        {"Operation timed out after 30000 milliseconds", "Operation timed out after 30000 milliseconds"},
        {"certifi cate", "certifi cate"},
    };
    for (auto& c : cases) EXPECT_EQ(describe({c.text}), c.want);
    // The wording is repeated in full, so a change to the constant has to be made here too.
    EXPECT_EQ(advice,
              "This computer doesn't trust the certificate the connection came with. On a company network, a proxy "
              "that inspects connections (such as Zscaler) is the usual cause: ask IT to install its root certificate "
              "in this computer's certificate store, then try again.");
}

}  // namespace
}  // namespace quillora_export::http
