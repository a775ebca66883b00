#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/process.h"
#include "base/testing/http_server.h"
#include "base/testing/temp_folder.h"
#include "desktop_kit/services/telemetry.h"
#include "desktop_kit/tests/fake_transport.h"

using namespace desktop_kit;
using telemetry::Line;
using test_support::ScopedEnv;
using test_support::TempFolder;
namespace fs = std::filesystem;

namespace {

std::string line_of(uint64_t t, std::string n = "e") { return telemetry::line_text({n, t, "l", "a", {}}, false) + "\n"; }

std::string decode(std::string_view text) {
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26 : c >= '0' && c <= '9' ? c - '0' + 52 : c == '-' ? 62 : 63;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        if ((count += 6) >= 8) out += static_cast<char>((bits >> (count -= 8)) & 0xff);
    }
    return out;
}

}  // namespace

TEST(Telemetry, OptOutRules) {
    std::vector<std::string> names = {"DISABLE_UPDATE_CHECK", "DO_NOT_TRACK"};
    std::map<std::string, std::string> shell;
    struct Case { std::map<std::string, std::string> process; bool login_known; bool out; } cases[] = {
        {{}, false, true},  // until the login shell answers, a missing variable counts as "1"
        {{}, true, false},
        {{{"DISABLE_UPDATE_CHECK", ""}}, true, true},
        {{{"DO_NOT_TRACK", " No "}}, true, false},
        {{{"DO_NOT_TRACK", "FALSE"}}, true, false},
        {{{"DO_NOT_TRACK", "0"}}, true, false},
        {{{"DO_NOT_TRACK", "  "}}, true, false},
        {{{"DO_NOT_TRACK", "yes"}}, true, true},
        {{{"DO_NOT_TRACK", "1"}}, true, true},
    };
    for (auto& c : cases) {
        auto env = [&](const std::string& n) -> std::optional<std::string> {
            auto it = c.process.find(n);
            return it == c.process.end() ? std::nullopt : std::optional(it->second);
        };
        EXPECT_EQ(telemetry::opted_out(names, env, c.login_known ? &shell : nullptr), c.out);
    }
    shell["DO_NOT_TRACK"] = "1";
    EXPECT_TRUE(telemetry::opted_out(names, [](auto&) { return std::nullopt; }, &shell));

    FakeTransport transport;
    app::App dotted = transport.app();
    dotted.id = "my-app.x";
    EXPECT_EQ(telemetry::opt_out_vars(&dotted).back(), "MY_APP_X_NO_TELEMETRY");
    auto names_here = telemetry::opt_out_vars(nullptr);
    EXPECT_EQ(names_here.size(), 3u);
}

TEST(Telemetry, StateFileReadLenientlyWrittenInOrder) {
    TempFolder t;
    telemetry::State s{true, true, "id", "", {}};
    telemetry::save_state(t / "a", s);
    EXPECT_EQ(test_support::read_text(t / "a" / "telemetry.json"),
              "{\n  \"consent\": true,\n  \"informed\": true,\n  \"install_id\": \"id\",\n  \"first_seen\": \"\"\n}");
    EXPECT_EQ(telemetry::load_state(t / "a"), s);
    struct Case { std::string text; telemetry::State state; } cases[] = {
        {R"({"consent":"yes","informed":true})", {}},
        {R"({"informed":true})", {std::nullopt, true, "", "", {}}},
        {R"({"informed":true,"informed":false})", {}},
        {R"({"milestones":["a"],"x":1})", {std::nullopt, false, "", "", {"a"}}},
        {"garbage", {}},
    };
    fs::create_directories(t / "b");
    for (auto& c : cases) {
        test_support::write_text(t / "b" / "telemetry.json", c.text);
        EXPECT_EQ(telemetry::load_state(t / "b"), c.state) << c.text;
    }
}

TEST(Telemetry, ConsentAndInformed) {
    TempFolder t;
    test_support::write_text(t / "events.jsonl", line_of(1));
    telemetry::set_consent(t.path, true);
    EXPECT_TRUE(fs::exists(t / "events.jsonl"));
    EXPECT_EQ(telemetry::load_state(t.path).consent, true);
    telemetry::set_consent(t.path, false);
    EXPECT_FALSE(fs::exists(t / "events.jsonl"));
    telemetry::mark_informed(t.path);
    EXPECT_TRUE(telemetry::load_state(t.path).informed);
    auto before = fs::last_write_time(t / "telemetry.json");
    fs::last_write_time(t / "telemetry.json", before - std::chrono::hours(1));
    telemetry::mark_informed(t.path);
    EXPECT_EQ(fs::last_write_time(t / "telemetry.json"), before - std::chrono::hours(1));
}

TEST(Telemetry, BatchesPruneByAgeAndStopAtTheLimits) {
    TempFolder t;
    const uint64_t now = 1'000'000'000;
    telemetry::save_state(t.path, {std::nullopt, false, "", "", {}});
    test_support::write_text(t / "events.jsonl", line_of(now - 604800) + line_of(now - 604801) + "\n  \n" + line_of(now + 5));
    EXPECT_EQ(telemetry::next_batch(t.path, now), std::nullopt);  // no install id, pruned all the same
    EXPECT_EQ(test_support::read_text(t / "events.jsonl"), line_of(now - 604800) + line_of(now + 5));

    telemetry::save_state(t.path, {std::nullopt, false, "inst", "", {}});
    test_support::write_text(t / "events.jsonl", "\n \n");
    EXPECT_EQ(telemetry::next_batch(t.path, now), std::nullopt);
    EXPECT_EQ(test_support::read_text(t / "events.jsonl"), "\n \n");  // blank lines alone: no rewrite

    std::string shortest = telemetry::line_text({"", 1, "", "", {}}, false) + "\n";
    ASSERT_EQ(shortest.size(), 30u);
    std::string log;
    for (int i = 0; i < 250; ++i) log += shortest;
    test_support::write_text(t / "events.jsonl", log);
    auto batch = telemetry::next_batch(t.path, 2);
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->lines.size(), 133u);  // 133 × 30 = 3990 bytes
    EXPECT_EQ(batch->install_id, "inst");
    telemetry::forget_sent(t.path, batch->lines.size());
    EXPECT_EQ(telemetry::next_batch(t.path, 2)->lines.size(), 117u);

    std::string long_line = telemetry::line_text({std::string(5000, 'x'), now, "l", "a", {}}, false) + "\n";
    test_support::write_text(t / "events.jsonl", long_line + line_of(now));
    EXPECT_EQ(telemetry::next_batch(t.path, now)->lines.size(), 1u);
}

TEST(Telemetry, SmallPieces) {
    EXPECT_EQ(telemetry::timestamp_of(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(telemetry::timestamp_of(951782400 + 3661), "2000-02-29T01:01:01Z");
    EXPECT_EQ(telemetry::timestamp_of(253402300800), "10000-01-01T00:00:00Z");
    EXPECT_EQ(telemetry::base64url("\xfb\xff"), "-_8");
    EXPECT_EQ(telemetry::address_of("https://e/x?k=1", "{}"), "https://e/x?k=1&b=e30");
    EXPECT_EQ(telemetry::address_of("https://e/x", "{}"), "https://e/x?b=e30");
    EXPECT_EQ(telemetry::read_line(R"({"n":"a","t":1,"l":"","av":""} x)"), std::nullopt);
    EXPECT_EQ(telemetry::read_line(R"({"n":"a","t":1,"l":""})"), std::nullopt);
    Line with{"a", 7, "l", "v", {{"k", "v"}}};
    EXPECT_EQ(telemetry::line_text(with, false), R"({"n":"a","t":7,"l":"l","av":"v","p":{"k":"v"}})");
    EXPECT_EQ(telemetry::line_text(with, true), R"({"av":"v","l":"l","n":"a","p":{"k":"v"},"t":7})");
    EXPECT_EQ(telemetry::read_line(telemetry::line_text(with, false)), with);

    TempFolder t;
    EXPECT_TRUE(telemetry::write_atomic(t / "f", "x"));
    EXPECT_EQ(test_support::read_text(t / "f"), "x");
    EXPECT_FALSE(telemetry::write_atomic(t / "missing" / "f", "x"));
    EXPECT_TRUE(fs::is_empty(t / "") || fs::exists(t / "f"));
}

// The process-wide record is set once per process: the switch, recording and the flush pass
// with a record run in a forked child.
TEST(Telemetry, OffOnEveryPath) {
    EXPECT_EXIT(
        {
            TempFolder t;
            ScopedEnv config("XDG_CONFIG_HOME", t.path.string());
            bool before = !telemetry::active() && !telemetry::dir() && !telemetry::flush_to(t.path, "http://127.0.0.1:9/s", 1);
            telemetry::set_consent(true);
            telemetry::mark_informed();
            FakeTransport transport;
            app::init(transport.app());
            ScopedEnv none1("DO_NOT_TRACK", std::nullopt);
            telemetry::LOGIN_ENV.set({});
            telemetry::record({telemetry::Event::Kind::Started, {}});
            telemetry::record({telemetry::Event::Kind::UpdateOffered, "0.1.65"});
            telemetry::record({telemetry::Event::Kind::UpdateChosen, "0.1.65"});
            telemetry::start();
            telemetry::flush();
            bool after = !telemetry::active() && !fs::exists(t / "orvandel" / "telemetry") && transport.log.empty() &&
                         telemetry::dir() == t / "orvandel" / "telemetry" / "quillora";
            std::exit(before && after ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Telemetry, FlushToSendsTheSortedBodyAndForgetsWhatWasAccepted) {
    EXPECT_EXIT(
        {
            int status = 200;
            test_support::HttpServer server([&](const test_support::Received&) { return test_support::Answer{.status = status}; });
            TempFolder t;
            FakeTransport transport;
            app::App app = transport.app();
            // The kit's transport is the application's; a plain one over curl stands in here.
            app::init({"quillora", "Quillora", "0.1.64", "quillora", [&](http::Request r) -> std::optional<http::Response> {
                           transport.log.push_back(r);
                           auto done = base::process::run({.argv = {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-A",
                                                                    r.user_agent, r.url}});
                           if (!done || !done->ok()) return std::nullopt;
                           return http::Response{"", static_cast<uint16_t>(std::stoi(done->output))};
                       }});
            telemetry::save_state(t.path, {std::nullopt, false, "inst", "", {}});
            std::string log = telemetry::line_text({"b", 10, "l", "a", {{"k", "v"}}}, false) + "\n" +
                              telemetry::line_text({"c", 11, "l", "a", {}}, false) + "\n";
            test_support::write_text(t / "events.jsonl", log);
            status = 500;
            bool kept = !telemetry::flush_to(t.path, server.url("/s"), 12) && test_support::read_text(t / "events.jsonl") == log;
            status = 200;
            bool sent = telemetry::flush_to(t.path, server.url("/s?x=1"), 12) && !fs::exists(t / "events.jsonl");
            auto seen = server.received();
            std::string target = seen.size() == 2 ? seen[1].target : "";
            std::string b = target.substr(target.find("&b=") + 3);
            std::string expected =
                R"({"app":"quillora","arch":"x86_64","events":[{"av":"a","l":"l","n":"b","p":{"k":"v"},"t":10},)"
                R"({"av":"a","l":"l","n":"c","t":11}],"install_id":"inst","os":"linux","sent_at":"1970-01-01T00:00:12Z","v":1})";
            bool body = target.starts_with("/s?x=1&b=") && decode(b) == expected &&
                        seen[1].header("User-Agent") == "quillora/0.1.64 (telemetry)";
            std::exit(kept && sent && body ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
