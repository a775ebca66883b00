// The tool server's end of the remote control: the line format both ways, the instance files,
// and the answer read against a listener that misbehaves.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <string_view>

#include "app/remote/client.h"
#include "app/shell/instance.h"
#include "app/shell/remote_token.h"
#include "base/files.h"
#include "base/testing/relay.h"
#include "base/testing/temp_folder.h"

namespace fs = std::filesystem;
using quillora::remote::Json;

namespace {

// A window that is slow to write its port: it holds the lock and listens at once, tells where
// in "window.port" (as a stranger finds it in /proc/net/tcp), writes "instance.port" 3 s later
// and ends once "done" appears.
[[noreturn]] void run_slow_window(const fs::path& data) {
    auto lock = base::file_lock::open(data / "instance.lock");
    if (!lock || !base::file_lock::try_lock(*lock)) std::_Exit(3);
    auto listener = quillora::loopback::listen();
    if (!listener) std::_Exit(4);
    const uint16_t port = *quillora::loopback::port_of(*listener);
    const std::string token = quillora::remote::write_token(data);
    base::files::write_atomic(data / "window.port", std::to_string(port));
    std::thread(&quillora::instance::listen, std::move(*listener), token,
                [](const base::json::Value&) -> base::Result<std::string> { return std::string(R"({"state":"idle"})"); })
        .detach();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    base::files::write_atomic(data / "instance.port", std::to_string(port));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!fs::exists(data / "done") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::_Exit(0);
}

// `ask` starts the application when none answers, which here is this test program: started so,
// it notes that it was started, or plays a slow window, instead of running every test again.
[[maybe_unused]] const bool started_as_the_app = [] {
    const char* as = std::getenv("QUILLORA_TEST_STARTED_AS_APP");
    if (!as) return false;
    const std::string_view role = as;
    if (role.starts_with("mark:")) test_support::write_text(std::string(role.substr(5)), "started");
    if (role.starts_with("slow-window:")) run_slow_window(std::string(role.substr(12)));
    std::_Exit(0);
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

// Answers the client's "prove {challenge}" line as the holder of `token` listening on `port` does.
void prove(const quillora::loopback::Socket& connection, std::string_view token, uint16_t port) {
    const std::string line = received_line(connection);
    if (!line.starts_with("prove ")) return;
    const std::string challenge = line.substr(6, line.find_last_not_of("\r\n") - 5);
    (void)quillora::loopback::write(connection, quillora::instance::challenge_proof(token, challenge, port) + "\n");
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
            prove(*connection, fake_token, *quillora::loopback::port_of(listener));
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
            if (auto c = quillora::loopback::accept(listener)) prove(*c, "abc", *quillora::loopback::port_of(listener));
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
    auto listener = *quillora::loopback::listen();
    const uint16_t port = *quillora::loopback::port_of(listener);
    struct Case { const char* stranger; std::function<std::string(const std::string& line)> reply; } cases[] = {
        {"answers nothing", [](const std::string&) { return std::string(); }},
        {"forges a started recording", [](const std::string&) { return std::string("{\"ok\":{\"state\":\"recording\"}}\n"); }},
        {"proves another token", [&](const std::string& line) {
             return quillora::instance::challenge_proof("fedcba9876543210fedcba9876543210", line.substr(6, 32), port) + "\n";
         }},
        {"proves another port", [&](const std::string& line) {
             return quillora::instance::challenge_proof(token, line.substr(6, 32), port + 1) + "\n";
         }},
        {"replays an old proof", [&](const std::string&) {
             return quillora::instance::challenge_proof(token, std::string(32, '0'), port) + "\n";
         }},
    };
    for (auto& c : cases) {
        test_support::write_text(data / "instance.port", std::to_string(port));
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

namespace {

// The tool server's folders, with this program standing in for the application it starts.
struct ToolServer {
    test_support::TempFolder config;
    test_support::ScopedEnv env{"XDG_CONFIG_HOME", config.path.string()};
    test_support::ScopedEnv display{"DISPLAY", ":0"};  // starts the executable itself
    fs::path data = config / "Tarnwick";
    ToolServer() { fs::create_directories(data); }
};

bool no_token_in(const std::string& heard, const std::string& token) { return heard.find(token) == std::string::npos; }

}  // namespace

// A window runs and listens on its new port, but the port file still names the old one, where a
// stranger now passes every connection on to the window. The relayed proof is for the window's
// port, not the one asked: the token never goes to the stranger, no second window is started,
// and once the window's port file is written the request reaches it.
TEST(RemoteClient, ARelayOnTheOldPortWhileTheWindowRunsGetsNoToken) {
    ToolServer tool;
    test_support::ScopedEnv started{"QUILLORA_TEST_STARTED_AS_APP", "mark:" + (tool.config / "started").string()};
    std::atomic<int> handled{0};
    auto claimed = quillora::instance::claim(tool.data, [&](const base::json::Value&) -> base::Result<std::string> {
        ++handled;
        return std::string(R"({"state":"idle"})");
    });
    ASSERT_TRUE(claimed.lock);
    const std::string window_port = test_support::read_text(tool.data / "instance.port");
    const std::string token = test_support::read_text(tool.data / "instance.token");
    test_support::Relay stranger;
    stranger.pass_to(static_cast<uint16_t>(std::stoi(window_port)));
    test_support::write_text(tool.data / "instance.port", std::to_string(stranger.port));

    EXPECT_FALSE(quillora::remote::connect(tool.data)) << "a relayed proof was taken";
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        test_support::write_text(tool.data / "instance.port", window_port);
    });
    auto answer = quillora::remote::ask("status", Json::object(), "MCP", std::chrono::seconds(5));
    late.join();
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_EQ(*answer, (Json{{"state", "idle"}}));
    EXPECT_EQ(handled.load(), 1);
    EXPECT_GE(stranger.passed(), 2);
    EXPECT_TRUE(stranger.heard().starts_with("prove ")) << stranger.heard();
    EXPECT_TRUE(no_token_in(stranger.heard(), token)) << stranger.heard();
    EXPECT_FALSE(fs::exists(tool.config / "started")) << "a second window was started";
}

// No window runs and a stranger holds the port of the old port file. The tool server starts the
// window, which listens at once but writes its port 3 s later; meanwhile the stranger passes the
// tool server's challenges on to it. The token never goes to the stranger, and the request
// reaches the window once its port is written.
TEST(RemoteClient, ARelayOnTheOldPortWhenTheToolServerStartsTheWindowGetsNoToken) {
    ToolServer tool;
    test_support::ScopedEnv started{"QUILLORA_TEST_STARTED_AS_APP", "slow-window:" + tool.data.string()};
    test_support::Relay stranger;
    test_support::write_text(tool.data / "instance.port", std::to_string(stranger.port));
    std::atomic<bool> asked{false};
    std::thread finder([&] {
        // The stranger finds the new window's port as soon as it listens.
        while (!asked && !fs::exists(tool.data / "window.port")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (auto port = quillora::instance::parse_port(test_support::read_text(tool.data / "window.port")))
            stranger.pass_to(*port);
    });
    auto answer = quillora::remote::ask("status", Json::object(), "MCP", std::chrono::seconds(5));
    asked = true;
    finder.join();
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_EQ(*answer, (Json{{"state", "idle"}}));
    const std::string token = test_support::read_text(tool.data / "instance.token");
    EXPECT_EQ(token.size(), 32u);
    EXPECT_GE(stranger.passed(), 1) << "no challenge was passed on";
    EXPECT_TRUE(stranger.heard().starts_with("prove ")) << stranger.heard();
    EXPECT_TRUE(no_token_in(stranger.heard(), token)) << stranger.heard();
    test_support::write_text(tool.data / "done", "");
    EXPECT_TRUE(test_support::eventually([&] { return !quillora::instance::running(tool.data); }, std::chrono::seconds(20)));
}

// A window whose listener takes longer than the first look to prove itself is busy, not gone:
// it is waited for and no second one is started.
TEST(RemoteClient, ASlowWindowIsWaitedForNotStartedAgain) {
    ToolServer tool;
    test_support::ScopedEnv started{"QUILLORA_TEST_STARTED_AS_APP", "mark:" + (tool.config / "started").string()};
    auto lock = base::file_lock::open(tool.data / "instance.lock");
    ASSERT_TRUE(lock && base::file_lock::try_lock(*lock));
    const std::string token(fake_token);
    test_support::write_text(tool.data / "instance.token", token);
    auto listener = *quillora::loopback::listen();
    const uint16_t port = *quillora::loopback::port_of(listener);
    test_support::write_text(tool.data / "instance.port", std::to_string(port));
    std::string request;
    std::thread slow([&] {
        auto c = quillora::loopback::accept(listener);
        if (!c) return;
        std::this_thread::sleep_for(quillora::remote::first_proof_wait + std::chrono::seconds(1));
        prove(*c, token, port);
        // The first connection was given up; the next one is answered at once.
        auto next = quillora::loopback::accept(listener);
        if (!next) return;
        prove(*next, token, port);
        request = received_line(*next);
        (void)quillora::loopback::write(*next, "{\"ok\":{\"state\":\"idle\"}}\n");
    });
    auto answer = quillora::remote::ask("status", Json::object(), "MCP", std::chrono::seconds(5));
    slow.join();
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_EQ(*answer, (Json{{"state", "idle"}}));
    EXPECT_NE(request.find(token), std::string::npos);
    EXPECT_FALSE(fs::exists(tool.config / "started")) << "a second window was started";
}

// A window holds the lock, but the port file names a stranger that passes nothing on and never
// answers: the tool server sends it no token, starts no second window, and fails with a text
// that says the window runs but didn't answer.
TEST(RemoteClient, AWindowThatNeverProvesItselfFailsClearly) {
    ToolServer tool;
    test_support::ScopedEnv started{"QUILLORA_TEST_STARTED_AS_APP", "mark:" + (tool.config / "started").string()};
    auto lock = base::file_lock::open(tool.data / "instance.lock");
    ASSERT_TRUE(lock && base::file_lock::try_lock(*lock));
    test_support::write_text(tool.data / "instance.token", std::string(fake_token));
    test_support::Relay stranger;
    test_support::write_text(tool.data / "instance.port", std::to_string(stranger.port));
    const auto start = std::chrono::steady_clock::now();
    auto answer = quillora::remote::ask("status", Json::object(), "MCP", std::chrono::seconds(5));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text, quillora::remote::busy_text);
    EXPECT_GE(std::chrono::steady_clock::now() - start, quillora::remote::open_wait);
    EXPECT_TRUE(no_token_in(stranger.heard(), std::string(fake_token))) << stranger.heard();
    EXPECT_FALSE(fs::exists(tool.config / "started")) << "a second window was started";
}
