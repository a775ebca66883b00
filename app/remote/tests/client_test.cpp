// The tool server's end of the remote control: the line format both ways, the instance files,
// and the answer read against a listener that misbehaves.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "app/remote/client.h"
#include "app/shell/instance.h"
#include "base/testing/temp_folder.h"

namespace fs = std::filesystem;
using quillora::remote::Json;

namespace {

// `ask` starts the application when none answers, which here is this test program: started so,
// it ends at once instead of running every test again.
[[maybe_unused]] const bool started_as_the_app = [] {
    if (std::getenv("QUILLORA_TEST_STARTED_AS_APP")) std::_Exit(0);
    return false;
}();

constexpr std::string_view fake_token = "0123456789abcdef0123456789abcdef";

std::string received_line(const quillora::loopback::Socket& connection) {
    std::string line;
    char buf[4096];
    while (line.find('\n') == std::string::npos) {
        auto n = quillora::loopback::read(connection, buf, std::chrono::seconds(10));
        if (!n || *n == 0) break;
        line.append(buf, *n);
    }
    return line;
}

// Answers the client's "prove {challenge}" line as the holder of `token` does.
void prove(const quillora::loopback::Socket& connection, std::string_view token) {
    const std::string line = received_line(connection);
    if (!line.starts_with("prove ")) return;
    const std::string challenge = line.substr(6, line.find_last_not_of("\r\n") - 5);
    (void)quillora::loopback::write(connection, quillora::instance::challenge_proof(token, challenge) + "\n");
}

// A data folder of its own, with a listener that proves it holds the token and whose
// connection `serve` then answers.
struct FakeApp {
    test_support::TempFolder config;
    test_support::ScopedEnv env{"XDG_CONFIG_HOME", config.path.string()};
    fs::path data = config / "Tarnwick";
    quillora::loopback::Socket listener = *quillora::loopback::listen();
    std::thread thread;

    explicit FakeApp(std::function<void(const quillora::loopback::Socket&)> serve) {
        fs::create_directories(data);
        test_support::write_text(data / "instance.port", "+" + std::to_string(*quillora::loopback::port_of(listener)) + "\n");
        test_support::write_text(data / "instance.token", " " + std::string(fake_token) + "\n");
        thread = std::thread([this, serve] {
            auto connection = quillora::loopback::accept(listener);
            if (!connection) return;
            prove(*connection, fake_token);
            serve(*connection);
        });
    }
    ~FakeApp() { thread.join(); }
};

}  // namespace

TEST(RemoteClient, PortFilesAndTheConnection) {
    for (const char* bad : {"70000", "-1", "abc", "", "80 80", "0x50", "65536"})
        EXPECT_FALSE(quillora::instance::parse_port(bad)) << bad;
    EXPECT_EQ(quillora::instance::parse_port("+8080\n"), 8080);
    EXPECT_EQ(quillora::instance::parse_port(" 65535 "), 65535);

    test_support::TempFolder data;
    EXPECT_FALSE(quillora::remote::connect(data.path)) << "no port file";
    test_support::write_text(data / "instance.port", "abc");
    test_support::write_text(data / "instance.token", "t");
    EXPECT_FALSE(quillora::remote::connect(data.path));
    auto listener = *quillora::loopback::listen();
    test_support::write_text(data / "instance.port", std::to_string(*quillora::loopback::port_of(listener)) + "\n");
    std::thread holder([&] {
        for (int i = 0; i < 2; ++i)
            if (auto c = quillora::loopback::accept(listener)) prove(*c, "abc");
    });
    fs::remove(data / "instance.token");
    EXPECT_FALSE(quillora::remote::connect(data.path)) << "no token file";
    test_support::write_text(data / "instance.token", "  abc\n");
    auto connected = quillora::remote::connect(data.path);
    holder.join();
    ASSERT_TRUE(connected);
    EXPECT_EQ(connected->second, "abc");
}

// A window that died without cleaning up leaves its port file; a local process that binds the
// port then hears every connection. It never gets the token, whatever it answers.
TEST(RemoteClient, AStrangerOnAStalePortIsNeverSentTheToken) {
    test_support::TempFolder data;
    const std::string token(fake_token);
    test_support::write_text(data / "instance.token", token);
    struct Case { const char* stranger; std::function<std::string(const std::string& line)> reply; } cases[] = {
        {"answers nothing", [](const std::string&) { return std::string(); }},
        {"forges a started recording", [](const std::string&) { return std::string("{\"ok\":{\"state\":\"recording\"}}\n"); }},
        {"replays the answer to a show", [&](const std::string&) { return quillora::instance::holder_proof(token) + "\n"; }},
        {"proves another token", [](const std::string& line) {
             return quillora::instance::challenge_proof("fedcba9876543210fedcba9876543210", line.substr(6, 32)) + "\n";
         }},
    };
    for (auto& c : cases) {
        auto listener = *quillora::loopback::listen();
        test_support::write_text(data / "instance.port", std::to_string(*quillora::loopback::port_of(listener)));
        std::string heard;
        std::thread stranger([&] {
            auto connection = quillora::loopback::accept(listener);
            if (!connection) return;
            const std::string first = received_line(*connection);
            heard = first;
            if (auto reply = c.reply(first); !reply.empty()) (void)quillora::loopback::write(*connection, reply);
            char buf[4096];
            for (;;) {
                auto n = quillora::loopback::read(*connection, buf, std::chrono::seconds(5));
                if (!n || *n == 0) break;
                heard.append(buf, *n);
            }
        });
        auto connected = quillora::remote::connect(data.path);
        EXPECT_FALSE(connected) << c.stranger;
        connected.reset();
        stranger.join();
        EXPECT_TRUE(heard.starts_with("prove ")) << c.stranger << ": " << heard;
        EXPECT_EQ(heard.find(token), std::string::npos) << c.stranger << ": " << heard;
    }
}

TEST(RemoteClient, LinesAndLabels) {
    EXPECT_EQ(quillora::remote::request_line("status", Json{{"b", 1}, {"a", nullptr}}, "MCP", "tok"),
              "{\"args\":{\"a\":null,\"b\":1},\"client\":\"MCP\",\"op\":\"status\",\"token\":\"tok\"}");
    EXPECT_EQ(quillora::remote::request_line("stop", nullptr, "MCP", ""),
              "{\"args\":null,\"client\":\"MCP\",\"op\":\"stop\",\"token\":\"\"}");

    struct { const char* line; std::optional<Json> ok; const char* error; } answers[] = {
        {"{\"ok\":null}\n", Json(nullptr), ""},
        {"{\"ok\":1,\"error\":\"x\"}", Json(1), ""},
        {"{\"ok\":{\"state\":\"idle\"}}", Json{{"state", "idle"}}, ""},
        {"{\"error\":\"not allowed\"}\n", std::nullopt, "not allowed"},
        {"{\"error\":5}", std::nullopt, "Quillora's answer wasn't readable"},
        {"", std::nullopt, "Quillora's answer wasn't readable"},
        {"[1]", std::nullopt, "Quillora's answer wasn't readable"},
        {"{\"ok\":1", std::nullopt, "Quillora's answer wasn't readable"},
    };
    for (const auto& a : answers) {
        auto read = quillora::remote::read_answer(a.line);
        if (a.ok) {
            ASSERT_TRUE(read) << a.line;
            EXPECT_EQ(*read, *a.ok) << a.line;
        } else {
            ASSERT_FALSE(read) << a.line;
            EXPECT_EQ(read.error().text, a.error) << a.line;
        }
    }

    struct { const char* client; const char* label; } labels[] = {
        {"Claude Code", "Claude"}, {"CLAUDE", "Claude"}, {"codex-cli", "Codex"}, {"Codex and claude", "Claude"},
        {"MCP", "MCP"}, {"", "MCP"}, {"cursor", "MCP"}};
    for (auto l : labels) EXPECT_EQ(quillora::remote::client_label(l.client), l.label) << l.client;

    // Without a display of its own the service manager starts it, which has the desktop's.
    using Commands = std::vector<std::vector<std::string>>;
    EXPECT_EQ(quillora::remote::start_commands("/opt/q/quillora", true), (Commands{{"/opt/q/quillora"}}));
    EXPECT_EQ(quillora::remote::start_commands("/opt/q/quillora", false),
              (Commands{{"systemd-run", "--user", "--no-block", "--quiet", "--collect", "/opt/q/quillora"}, {"/opt/q/quillora"}}));
}

TEST(RemoteClient, AsksWithTheTokenAndReadsTheAnswer) {
    std::string got;
    {
        FakeApp app([&](const quillora::loopback::Socket& c) {
            got = received_line(c);
            (void)quillora::loopback::write(c, "{\"ok\":{\"state\":\"idle\"}}\n");
        });
        auto answer = quillora::remote::ask("status", Json::object(), "MCP", std::chrono::seconds(5));
        ASSERT_TRUE(answer) << answer.error().text;
        EXPECT_EQ(*answer, (Json{{"state", "idle"}}));
    }
    EXPECT_EQ(got, "{\"args\":{},\"client\":\"MCP\",\"op\":\"status\",\"token\":\"0123456789abcdef0123456789abcdef\"}\n");
}

TEST(RemoteClient, AnEndlessAnswerStopsAtOneMebibyte) {
    std::atomic<size_t> sent{0};
    FakeApp app([&](const quillora::loopback::Socket& c) {
        received_line(c);
        const std::string chunk(64 * 1024, 'x');
        while (sent < 64u * 1024 * 1024 && quillora::loopback::write(c, chunk)) sent += chunk.size();
    });
    auto answer = quillora::remote::ask("status", nullptr, "MCP", std::chrono::seconds(5));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text, "Quillora didn't answer: the answer is longer than 1 MiB");
    EXPECT_LT(sent.load(), 16u * 1024 * 1024);
}

TEST(RemoteClient, AClosedConnectionIsNoAnswer) {
    FakeApp app([&](const quillora::loopback::Socket& c) { received_line(c); });
    auto answer = quillora::remote::ask("status", nullptr, "MCP", std::chrono::seconds(5));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text, "Quillora's answer wasn't readable");
}

// 64 local clients that connect, say nothing and connect again as soon as they are closed don't
// keep the tool server's request with the right token from the window's listener.
TEST(RemoteClient, ReconnectingSilentClientsDontKeepTheAnswerAway) {
    test_support::TempFolder config;
    test_support::ScopedEnv env{"XDG_CONFIG_HOME", config.path.string()};
    test_support::ScopedEnv started{"QUILLORA_TEST_STARTED_AS_APP", "1"};
    auto claimed = quillora::instance::claim(config / "Tarnwick", [](const base::json::Value&) -> base::Result<std::string> {
        return std::string(R"({"state":"idle"})");
    });
    ASSERT_TRUE(claimed.lock);
    const auto port = quillora::instance::parse_port(test_support::read_text(config / "Tarnwick" / "instance.port"));
    ASSERT_TRUE(port);

    std::atomic<bool> stop{false};
    std::atomic<int> connections{0};
    std::vector<std::thread> flood;
    for (int i = 0; i < 64; ++i)
        flood.emplace_back([&] {
            while (!stop) {
                auto s = quillora::loopback::connect(*port, std::chrono::seconds(2));
                if (!s) continue;
                ++connections;
                char c;
                while (!stop) {
                    auto n = quillora::loopback::read(*s, {&c, 1}, std::chrono::milliseconds(100));
                    if (n) break;  // closed by the listener: connect again
                }
            }
        });
    ASSERT_TRUE(test_support::eventually([&] { return connections.load() >= 64; }, std::chrono::seconds(20)));
    for (int i = 0; i < 3; ++i) {
        auto answer = quillora::remote::ask("status", Json::object(), "MCP", std::chrono::seconds(5));
        ASSERT_TRUE(answer) << answer.error().text;
        EXPECT_EQ(*answer, (Json{{"state", "idle"}}));
    }
    stop = true;
    for (auto& t : flood) t.join();
}
