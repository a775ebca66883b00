/*
 * Sends requests through the application's transport to servers on the local machine and checks
 * both ends: what the caller gets back and what the server recorded. Some tests hand
 * quillora::kit::http a request built by get_of; others go through the library's own functions
 * with `app`, whose last field is that same transport, and so also cover how the library treats a
 * status. The calls block, so server.received() is read after they return and lists the requests
 * in the order made.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "app/main/kit_http.h"
#include "base/testing/http_server.h"
#include "base/testing/temp_folder.h"
#include "desktop_kit/foundation/app.h"
#include "desktop_kit/foundation/http.h"
#include "desktop_kit/services/notice.h"
#include "desktop_kit/services/region.h"
#include "desktop_kit/updates/update_check.h"

using namespace std::chrono_literals;
using desktop_kit::http::Method;
using desktop_kit::http::Request;
using test_support::Answer;
using test_support::HttpServer;

namespace {

// The version is part of the User-Agent texts expected below and is older than the 0.1.65 that the
// last test announces, so these change together.
const desktop_kit::app::App app{"quillora", "Quillora", "0.1.64", "quillora", quillora::kit::http};

Request get_of(std::string url, std::chrono::milliseconds timeout = 5s) {
    return Request{.url = std::move(url), .user_agent = "quillora/0.1.64 (test)", .timeout = timeout};
}

}  // namespace

TEST(KitHttp, AnyStatusComesBackWithItsBody) {
    HttpServer server(test_support::routes({
        {"/missing", {.status = 404, .body = "nope"}},
        {"/ok", {.status = 200, .body = "fine"}},
        {"/empty", {.status = 200}},
        {"/choice", {.status = 300, .body = "pick"}},
        {"/broken", {.status = 500, .body = "oops"}},
    }));
    auto missing = desktop_kit::http::get(&app, server.url("/missing"), "regions", 5s);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, "nope");

    // Among these get_ok hands on the body for 200 alone: 300 counts as a failure just like 404
    // and 500, while a 200 without a body gives an empty text, not none.
    struct Case { const char* path; std::optional<std::string> body; } cases[] = {
        {"/missing", std::nullopt}, {"/ok", "fine"}, {"/empty", ""}, {"/choice", std::nullopt}, {"/broken", std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(desktop_kit::http::get_ok(&app, server.url(c.path), "regions", 5s), c.body) << c.path;
    auto seen = server.received();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].header("User-Agent"), "quillora/0.1.64 (regions)");
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].header("Content-Length"), std::nullopt);
}

TEST(KitHttp, PostSendsJsonOrAnEmptyBody) {
    HttpServer server([](const auto&) { return Answer{.body = "ok"}; });
    Request with = get_of(server.url("/with"));
    with.method = Method::Post;
    with.body = R"({"a":"é"})";
    ASSERT_TRUE(quillora::kit::http(with));
    Request without = get_of(server.url("/without"));
    without.method = Method::Post;
    ASSERT_TRUE(quillora::kit::http(without));

    auto seen = server.received();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].body, R"({"a":"é"})");
    EXPECT_EQ(seen[1].method, "POST");
    // For a POST without a body the transport adds a Content-Type with an empty value, which must
    // take the header off the wire rather than send it blank. The length is still stated, as 0.
    EXPECT_EQ(seen[1].header("Content-Length"), "0");
    EXPECT_EQ(seen[1].header("Content-Type"), std::nullopt);
    EXPECT_EQ(seen[1].body, "");
}

TEST(KitHttp, ExtraHeadersFollowTheUserAgentInOrder) {
    HttpServer server([](const auto&) { return Answer{}; });
    Request r = get_of(server.url("/h"));
    r.headers = {{"X-Task", "transcribe"}, {"Authorization", "Bearer k"}, {"X-Client-App", "quillora"}};
    ASSERT_TRUE(quillora::kit::http(r));
    auto names = server.received().at(0).header_names();
    auto ua = std::find(names.begin(), names.end(), "User-Agent");
    ASSERT_NE(ua, names.end());
    // The range runs to the last header, so one added after the caller's own would fail this just
    // as a changed order would.
    EXPECT_EQ(std::vector<std::string>(ua + 1, names.end()),
              (std::vector<std::string>{"X-Task", "Authorization", "X-Client-App"}));
}

TEST(KitHttp, TimeOutBoundsTheWholeExchange) {
    HttpServer server([](const auto&) { return Answer{.body = "late", .delay = 20s}; });
    const auto limit = 1s;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(quillora::kit::http(get_of(server.url("/slow"), limit)), std::nullopt);
    // The request's own limit, give or take a busy machine's scheduling; the answer would take 20 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, limit + 5s);
}

TEST(KitHttp, FailuresGiveNone) {
    // One byte over the cap: 16 MiB is 16777216 bytes, so this is 16777217. The body of /cap is
    // exactly at the cap and must still pass.
    std::string big(quillora::kit::max_body + 1, 'x');
    HttpServer server(test_support::routes({
        {"/bytes", {.body = "\xFF\xFE"}},
        {"/big", {.body = big}},
        // No length given: the cap must hold while reading, too.
        {"/big-stream", {.raw = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big}},
        {"/cap", {.body = std::string(quillora::kit::max_body, 'x')}},
    }));
    HttpServer tls([](const auto&) { return Answer{.body = "secret"}; }, true);
    const std::string cases[] = {
        "http://127.0.0.1:" + std::to_string(test_support::closed_port()) + "/",
        server.url("/bytes"),
        server.url("/big"),
        server.url("/big-stream"),
        tls.url("/"),  // self-signed: not trusted by the system's store
        "file:///etc/hostname",
    };
    for (auto& url : cases) EXPECT_EQ(quillora::kit::http(get_of(url)), std::nullopt) << url;
    // The certificate is refused during the handshake, before the request and whatever it carries
    // is sent.
    EXPECT_EQ(tls.received().size(), 0u);
    auto cap = quillora::kit::http(get_of(server.url("/cap")));
    ASSERT_TRUE(cap);
    EXPECT_EQ(cap->body.size(), quillora::kit::max_body);
}

TEST(KitHttp, RedirectsAreFollowedUpToTen) {
    // The path counts the redirects left: /10 leads to /9 and so on down to /1, which leads to
    // /end, ten in all. Starting at /11 takes an eleventh, and the call then gives none rather
    // than the last redirect's own answer.
    HttpServer server([](const test_support::Received& r) {
        if (r.target == "/end") return Answer{.body = "arrived"};
        int left = std::stoi(r.target.substr(1));
        return test_support::redirect(left == 1 ? "/end" : "/" + std::to_string(left - 1));
    });
    auto ten = quillora::kit::http(get_of(server.url("/10")));
    ASSERT_TRUE(ten);
    EXPECT_EQ(ten->status, 200);
    EXPECT_EQ(ten->body, "arrived");
    EXPECT_EQ(quillora::kit::http(get_of(server.url("/11"))), std::nullopt);
}

TEST(KitHttp, RegionsAndNoticesOverTheWire) {
    HttpServer server(test_support::routes({
        {"/v1/regions", {.status = 503, .body = R"({"regions":[{"id":"china","available":false}]})"}},
        {"/downloads/notice.json", {.body = R"({"id":"n1","text":"New in {app}"})"}},
    }));
    test_support::ScopedEnv enabled("DISABLE_UPDATE_CHECK", std::nullopt);
    // The body lists china as not available, but it comes with a 503, so it must not count and no
    // region is taken as closed.
    EXPECT_TRUE(desktop_kit::region::fetch_closed(&app, server.base()).empty());
    auto n = desktop_kit::notice::fetch(&app, server.base(), std::nullopt);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->text, "New in Quillora");
    auto seen = server.received();
    // One request for the regions and two for the notice: the path with the application's name has
    // no route here, so the text that arrived is the one from /downloads/notice.json.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].target, "/v1/regions");
    EXPECT_EQ(seen[0].header("User-Agent"), "quillora/0.1.64 (regions)");
    EXPECT_EQ(seen[1].target, "/downloads/quillora/notice.json");
    EXPECT_EQ(seen[2].header("User-Agent"), "quillora/0.1.64 (notice)");
}

TEST(KitHttp, TheUpdateCheckIsOneGetAndAnErrorStatusStillAnnounces) {
    HttpServer server([](const auto&) {
        // Unlike the regions, the update check uses the body in spite of the 500. Its version is
        // newer than the 0.1.64 of `app`, so there is something to announce.
        return Answer{.status = 500, .body = R"({"version":"0.1.65","platforms":{"linux":{"tarball":{"url":"https://h/q.tar.gz","sha256":"ab"}}}})"};
    });
    test_support::ScopedEnv url("ORVANDEL_UPDATE_URL", server.url("/latest.json"));
    test_support::ScopedEnv enabled("DISABLE_UPDATE_CHECK", std::nullopt);
    auto info = desktop_kit::update_check::check(&app);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->version, "0.1.65");
    EXPECT_EQ(info->url, "https://h/q.tar.gz?src=updater");
    auto seen = server.received();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/latest.json");
    EXPECT_EQ(seen[0].header("User-Agent"), "quillora/0.1.64 (updater)");
}
