// The tool server's end of the remote control: the line format both ways, the instance files,
// and the answer read against a listener that misbehaves.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/instance.h"
#include "app/remote/client.h"
#include "base/testing/temp_folder.h"

namespace fs = std::filesystem;
using quillora::remote::Json;

namespace {

// A data folder of its own, with a listener whose connections `serve` answers.
struct FakeApp {
    test_support::TempFolder config;
    test_support::ScopedEnv env{"XDG_CONFIG_HOME", config.path.string()};
    fs::path data = config / "Tarnwick";
    quillora::loopback::Socket listener = *quillora::loopback::listen();
    std::thread thread;

    explicit FakeApp(std::function<void(const quillora::loopback::Socket&)> serve) {
        fs::create_directories(data);
        test_support::write_text(data / "instance.port", "+" + std::to_string(*quillora::loopback::port_of(listener)) + "\n");
        test_support::write_text(data / "instance.token", " 0123456789abcdef0123456789abcdef\n");
        thread = std::thread([this, serve] {
            auto connection = quillora::loopback::accept(listener);
            if (connection) serve(*connection);
        });
    }
    ~FakeApp() { thread.join(); }
};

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
    fs::remove(data / "instance.token");
    EXPECT_FALSE(quillora::remote::connect(data.path)) << "no token file";
    test_support::write_text(data / "instance.token", "  abc\n");
    auto connected = quillora::remote::connect(data.path);
    ASSERT_TRUE(connected);
    EXPECT_EQ(connected->second, "abc");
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
