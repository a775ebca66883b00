#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "app/shell/instance.h"
#include "app/shell/loopback.h"
#include "app/shell/remote_token.h"
#include "base/files.h"
#include "base/process.h"
#include "base/sha256.h"
#include "base/text.h"
#include "base/testing/flood_checks.h"
#include "base/testing/http_server.h"
#include "base/testing/relay.h"
#include "base/testing/temp_folder.h"

using namespace std::chrono_literals;
using namespace quillora::instance;
using quillora::loopback::Socket;
using test_support::read_text;
using test_support::TempFolder;
using test_support::write_text;
namespace fs = std::filesystem;

namespace {

constexpr const char* child_variable = "QUILLORA_TEST_CLAIM_DATA_DIR";

// Run again as the second process: this test program claims the folder named by the variable
// and exits 0 when it told the first instance to show, 2 when it took the lock, 3 otherwise.
const bool claiming_child = [] {
    const char* dir = std::getenv(child_variable);
    if (!dir) return false;
    auto claimed = claim(dir, nullptr);
    std::_Exit(claimed.shown ? 0 : claimed.lock ? 2 : 3);
}();

constexpr const char* holding_variable = "QUILLORA_TEST_HOLD_DATA_DIR";

// Run again as a holder: claims the folder named by the variable and stays until it is killed.
const bool holding_child = [] {
    const char* dir = std::getenv(holding_variable);
    if (!dir) return false;
    auto claimed = claim(dir, nullptr);
    if (!claimed.lock) std::_Exit(3);
    for (;;) ::pause();
}();

constexpr const char* flooded_variable = "QUILLORA_TEST_FLOODED_DATA_DIR";

// Run again as a holder for the flood: claims the folder named by the variable with a handler
// that answers every request, and stays until it is killed.
const bool flooded_child = [] {
    const char* dir = std::getenv(flooded_variable);
    if (!dir) return false;
    auto claimed = claim(dir, [](const base::json::Value&) -> base::Result<std::string> { return std::string("\"idle\""); });
    if (!claimed.lock) std::_Exit(3);
    for (;;) ::pause();
}();

constexpr const char* racing_variable = "QUILLORA_TEST_RACE_FOLDER";

// Run again as one of many launches at once: waits for "go" in the folder named by the
// variable, claims its "data" folder, and exits 0 when it handed over, 3 when it launched
// alone. The one that took the lock stays until "done" appears and exits 11 when a show
// request reached it, 10 when none did.
const bool racing_child = [] {
    const char* folder = std::getenv(racing_variable);
    if (!folder) return false;
    const fs::path race = folder;
    write_text(race / ("ready." + std::to_string(getpid())), "");
    // Spinning, so that all start within microseconds of each other: the holder's gap between
    // its lock and its port file is short.
    while (!fs::exists(race / "go")) {
    }
    auto claimed = claim(race / "data", nullptr);
    if (!claimed.lock) {
        write_text(race / ("ended." + std::to_string(getpid())), "");
        std::_Exit(claimed.shown ? 0 : 3);
    }
    while (!fs::exists(race / "done")) std::this_thread::sleep_for(10ms);
    std::_Exit(SHOW_REQUESTED.load() ? 11 : 10);
}();

int second_launch(const fs::path& data_dir) {
    base::process::Command c;
    c.argv = {fs::read_symlink("/proc/self/exe").string()};
    c.env = {{child_variable, data_dir.string()}};
    c.timeout = 20s;
    auto r = base::process::run(c);
    EXPECT_TRUE(r) << r.error().text;
    return r ? r->code : -1;
}

// Both ends of one loopback connection, for serving a connection directly.
void connected_pair(Socket& client, Socket& server_side) {
    auto listener = quillora::loopback::listen();
    ASSERT_TRUE(listener);
    auto port = quillora::loopback::port_of(*listener);
    ASSERT_TRUE(port);
    auto c = quillora::loopback::connect(*port, 2s);
    ASSERT_TRUE(c);
    auto s = quillora::loopback::accept(*listener);
    ASSERT_TRUE(s);
    client = std::move(*c);
    server_side = std::move(*s);
}

// Counts the requests it is given and answers with the request's "op".
struct CountingHandler {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    Handler handler() const {
        return [calls = calls](const base::json::Value& request) -> base::Result<std::string> {
            calls->fetch_add(1);
            const auto* op = request.find("op");
            if (op && op->text == "fail") return base::fail("recording is off");
            return std::string(R"({"op":")") + (op ? op->text : "") + "\"}";
        };
    }
};

struct Running {
    TempFolder dir;
    CountingHandler counting;
    Claimed claimed;
    uint16_t port = 0;
    std::string token;

    explicit Running(Handler handler = nullptr) {
        claimed = claim(dir.path, handler ? handler : counting.handler());
        port = parse_port(read_text(dir / "instance.port")).value_or(0);
        token = read_text(dir / "instance.token");
    }
};

// Sends the bytes and the end of the stream, then reads everything until the other side closes.
std::string send_line(uint16_t port, const std::string& bytes) {
    auto s = quillora::loopback::connect(port, 2s);
    EXPECT_TRUE(s);
    if (!s) return "<no connection>";
    (void)quillora::loopback::write(*s, bytes);
    ::shutdown(s->fd, SHUT_WR);  // the end of the stream ends a line without a line feed
    std::string got;
    char buf[4096];
    for (;;) {
        auto n = quillora::loopback::read(*s, buf, 5s);
        if (!n || *n == 0) return got;
        got.append(buf, *n);
    }
}

}  // namespace

TEST(Instance, SecondLaunchAsksTheFirstToShowAndEnds) {
    Running first;
    ASSERT_TRUE(first.claimed.lock);
    EXPECT_FALSE(first.claimed.shown);
    SHOW_REQUESTED.store(false);
    EXPECT_EQ(second_launch(first.dir.path), 0);
    EXPECT_TRUE(test_support::eventually([] { return SHOW_REQUESTED.exchange(false); }));
}

TEST(Instance, UnreachableFirstInstanceMeansANormalLaunch) {
    for (const char* port_text : {"70000", "-1", "", "12ab"}) {
        Running first;
        write_text(first.dir / "instance.port", port_text);
        EXPECT_EQ(second_launch(first.dir.path), 3) << port_text;
    }
    Running first;
    write_text(first.dir / "instance.port", std::to_string(test_support::closed_port()));
    EXPECT_EQ(second_launch(first.dir.path), 3);
}

// The holder takes the lock before it writes its port: launches in that gap found no port file
// and opened windows of their own.
TEST(Instance, TwelveLaunchesAtOnceHandOverToOne) {
    TempFolder race;
    std::vector<base::process::Child> launches;
    for (int i = 0; i < 12; ++i) {
        auto child = base::process::spawn({.argv = {fs::read_symlink("/proc/self/exe").string()},
                                           .env = {{racing_variable, race.path.string()}},
                                           .timeout = 90s});
        ASSERT_TRUE(child) << child.error().text;
        launches.push_back(std::move(*child));
    }
    auto count = [&](std::string_view prefix) {
        size_t n = 0;
        for (auto& e : fs::directory_iterator(race.path)) n += e.path().filename().string().starts_with(prefix);
        return n;
    };
    EXPECT_TRUE(test_support::eventually([&] { return count("ready.") == 12; }, 60s));
    write_text(race / "go", "");
    auto ended = [&] { return count("ended."); };
    EXPECT_TRUE(test_support::eventually([&] { return ended() == 11; }, 60s)) << ended() << " ended";
    write_text(race / "done", "");
    std::map<int, int> codes;
    for (auto& launch : launches) {
        auto f = base::process::wait(launch);
        ASSERT_TRUE(f);
        ++codes[f->code];
    }
    EXPECT_EQ(codes, (std::map<int, int>{{0, 11}, {11, 1}}));
}

// A port file left by an earlier run may name a port another program listens on now.
TEST(Instance, AStrangerOnTheOldPortIsNoHandOver) {
    for (const std::string& stranger_says : std::vector<std::string>{"", "show\n", "HTTP/1.1 400 Bad Request\r\n\r\n", std::string(64, 'a') + "\n"}) {
        TempFolder dir;
        auto lock = base::file_lock::open(dir / "instance.lock");
        ASSERT_TRUE(lock && base::file_lock::try_lock(*lock));  // a holder that never answers
        write_text(dir / "instance.token", std::string(32, '7'));
        auto listener = quillora::loopback::listen();
        ASSERT_TRUE(listener);
        write_text(dir / "instance.port", std::to_string(*quillora::loopback::port_of(*listener)));
        std::atomic<bool> stop{false};
        std::thread stranger([&] {
            while (!stop) {
                auto c = quillora::loopback::accept(*listener);
                if (!c || stop) return;
                char buf[64];
                (void)quillora::loopback::read(*c, buf, 1s);
                (void)quillora::loopback::write(*c, stranger_says);
            }
        });
        const auto start = std::chrono::steady_clock::now();
        auto claimed = claim(dir.path, nullptr);
        EXPECT_FALSE(claimed.shown) << stranger_says;
        EXPECT_FALSE(claimed.lock);
        EXPECT_GE(std::chrono::steady_clock::now() - start, hand_over_wait - 100ms);  // it kept trying
        stop = true;
        (void)quillora::loopback::connect(*quillora::loopback::port_of(*listener), 2s);
        stranger.join();
    }
}

// The lock is held but the port file comes late: the launch waits for it and hands over.
TEST(Instance, LaunchInTheHoldersGapWaitsForItsPort) {
    TempFolder dir;
    auto lock = base::file_lock::open(dir / "instance.lock");
    ASSERT_TRUE(lock && base::file_lock::try_lock(*lock));
    auto listener = quillora::loopback::listen();
    ASSERT_TRUE(listener);
    const uint16_t port = *quillora::loopback::port_of(*listener);
    const std::string token = quillora::remote::write_token(dir.path);
    std::thread(&quillora::instance::listen, std::move(*listener), token, nullptr).detach();
    std::thread late([&] {
        std::this_thread::sleep_for(600ms);
        write_text(dir / "instance.port", std::to_string(port));
    });
    SHOW_REQUESTED.store(false);
    auto claimed = claim(dir.path, nullptr);
    late.join();
    EXPECT_TRUE(claimed.shown);
    EXPECT_FALSE(claimed.lock);
    EXPECT_TRUE(test_support::eventually([] { return SHOW_REQUESTED.exchange(false); }));
}

TEST(Instance, FreshTokenOfTheUsersOwnAtEveryStart) {
    TempFolder dir;
    std::vector<std::string> tokens;
    for (int start = 0; start < 3; ++start) {
        auto claimed = claim(dir.path, nullptr);  // released at the end of each round
        ASSERT_TRUE(claimed.lock);
        std::string token = read_text(dir / "instance.token");
        EXPECT_TRUE(std::regex_match(token, std::regex("^[0-9a-f]{32}$"))) << token;
        struct stat st{};
        ASSERT_EQ(::stat((dir / "instance.token").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        for (const auto& before : tokens) EXPECT_NE(token, before);
        tokens.push_back(token);
        EXPECT_TRUE(parse_port(read_text(dir / "instance.port")));
    }
}

TEST(Instance, PortFileReading) {
    struct Case {
        const char* text;
        std::optional<uint16_t> port;
    } cases[] = {
        {"4242", 4242}, {" 4242\n", 4242}, {"+80", 80}, {"65535", 65535},
        {"70000", std::nullopt}, {"-1", std::nullopt}, {"", std::nullopt}, {"++80", std::nullopt},
        {"+-80", std::nullopt}, {"80 81", std::nullopt}, {"0x50", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_port(c.text), c.port) << c.text;
}

TEST(Instance, LineProtocol) {
    Running app;
    ASSERT_NE(app.port, 0);
    SHOW_REQUESTED.store(false);
    EXPECT_EQ(send_line(app.port, " show \r\n"), "");
    EXPECT_TRUE(test_support::eventually([] { return SHOW_REQUESTED.load(); }));
    SHOW_REQUESTED.store(false);

    const std::string right = "\"" + app.token + "\"";
    struct Case {
        std::string line;
        std::string reply;
    } cases[] = {
        {"SHOW\n", "{\"error\":\"not JSON\"}\n"},
        {"{\"op\":\"status\"}\n", "{\"error\":\"not allowed\"}\n"},
        {"{\"op\":\"status\",\"token\":42}\n", "{\"error\":\"not allowed\"}\n"},
        {"{\"op\":\"status\",\"token\":\"" + std::string(32, '0') + "\"}\n", "{\"error\":\"not allowed\"}\n"},
        {"{\"op\":\"status\",\"token\":\"" + app.token.substr(1) + "\"}\n", "{\"error\":\"not allowed\"}\n"},
        {"[" + right + "]\n", "{\"error\":\"not allowed\"}\n"},
        {"{\"op\":\"status\",\"token\":" + right + "}\n", "{\"ok\":{\"op\":\"status\"}}\n"},
        {"  {\"op\":\"start\",\"token\":" + right + "}", "{\"ok\":{\"op\":\"start\"}}\n"},  // ended by the close
        {"{\"op\":\"fail\",\"token\":" + right + "}\nsecond line\n", "{\"error\":\"recording is off\"}\n"},
        {"{\"op\":\"x\",\"op\":\"y\",\"token\":" + right + "}\n", "{\"error\":\"not JSON\"}\n"},
        {"bad \xff utf-8\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(send_line(app.port, c.line), c.reply) << c.line;
    EXPECT_EQ(app.counting.calls->load(), 3);
    EXPECT_FALSE(SHOW_REQUESTED.load());
}

TEST(Instance, EndlessLineIsRefused) {
    Running app;
    auto s = quillora::loopback::connect(app.port, 2s);
    ASSERT_TRUE(s);
    std::string big(2 << 20, 'a');
    std::thread writer([&] { (void)quillora::loopback::write(*s, big); });
    std::string got;
    char buf[4096];
    for (;;) {
        auto n = quillora::loopback::read(*s, buf, 5s);
        if (!n || *n == 0) break;  // closed, or reset for the bytes left unread
        got.append(buf, *n);
    }
    ::shutdown(s->fd, SHUT_RDWR);
    writer.join();
    EXPECT_EQ(got, "");
    // A line just under the limit is still read.
    std::string long_json = "{\"op\":\"long\",\"pad\":\"" + std::string(60000, 'p') + "\",\"token\":\"" + app.token + "\"}\n";
    EXPECT_EQ(send_line(app.port, long_json), "{\"ok\":{\"op\":\"long\"}}\n");
    EXPECT_EQ(app.counting.calls->load(), 1);
}

TEST(Instance, WithoutATokenOnlyShowIsHonoured) {
    TempFolder dir;
    fs::create_directories(dir / "instance.token" / "in the way");  // the token file can't be written
    CountingHandler counting;
    auto claimed = claim(dir.path, counting.handler());
    ASSERT_TRUE(claimed.lock);
    auto port = parse_port(read_text(dir / "instance.port"));
    ASSERT_TRUE(port);
    EXPECT_EQ(send_line(*port, "{\"op\":\"status\",\"token\":\"\"}\n"), "");
    EXPECT_EQ(send_line(*port, "prove 00ff\n"), "");  // a proof keyed by no token proves nothing
    SHOW_REQUESTED.store(false);
    EXPECT_EQ(send_line(*port, "show\n"), "");
    EXPECT_TRUE(test_support::eventually([] { return SHOW_REQUESTED.exchange(false); }));
    EXPECT_EQ(counting.calls->load(), 0);
}

TEST(Instance, AWaitingRequestNeverDelaysAShow) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    Running app([&](const base::json::Value&) -> base::Result<std::string> {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
        return std::string("true");
    });
    std::string waited;
    std::thread asker([&] { waited = send_line(app.port, "{\"op\":\"stop\",\"token\":\"" + app.token + "\"}\n"); });
    SHOW_REQUESTED.store(false);
    EXPECT_EQ(send_line(app.port, "show\n"), "");
    EXPECT_TRUE(test_support::eventually([] { return SHOW_REQUESTED.exchange(false); }));
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    asker.join();
    EXPECT_EQ(waited, "{\"ok\":true}\n");
}

// Silent connections hold no place a request with the right token needs: beyond the cap, the
// one that has waited longest is closed.
TEST(Instance, ConnectionsBeyondTheCapMakeRoomForTheNewest) {
    Running app;
    std::vector<Socket> idle;
    for (size_t i = 0; i < waiting_rules.most_waiting; ++i) {
        auto s = quillora::loopback::connect(app.port, 2s);
        ASSERT_TRUE(s);
        idle.push_back(std::move(*s));
    }
    std::string token_line = "{\"op\":\"status\",\"token\":\"" + app.token + "\"}\n";
    EXPECT_EQ(send_line(app.port, token_line), "{\"ok\":{\"op\":\"status\"}}\n");
    char c;
    auto first = quillora::loopback::read(idle.front(), {&c, 1}, 5s);
    ASSERT_TRUE(first) << "the longest waiting is still open: " << first.error().text;
    EXPECT_EQ(*first, 0u);
    EXPECT_EQ(app.counting.calls->load(), 1);
}

// The tool server's exchange: the holder proves it knows the token before the token is sent,
// and the request follows on the same connection. Nothing else is answered to "prove".
TEST(Instance, ProveThenRequestOnOneConnection) {
    Running app;
    SHOW_REQUESTED.store(false);
    auto s = quillora::loopback::connect(app.port, 2s);
    ASSERT_TRUE(s);
    ASSERT_TRUE(quillora::loopback::write(*s, "prove 00ff\n"));
    char buf[256];
    auto n = quillora::loopback::read(*s, buf, 5s);
    ASSERT_TRUE(n);
    EXPECT_EQ(std::string(buf, *n), challenge_proof(app.token, "00ff", app.port) + "\n");
    ASSERT_TRUE(quillora::loopback::write(*s, "{\"op\":\"status\",\"token\":\"" + app.token + "\"}\n"));
    std::string got;
    for (;;) {
        auto m = quillora::loopback::read(*s, buf, 5s);
        if (!m || *m == 0) break;
        got.append(buf, *m);
    }
    EXPECT_EQ(got, "{\"ok\":{\"op\":\"status\"}}\n");
    EXPECT_EQ(send_line(app.port, "prove \n"), "{\"error\":\"not JSON\"}\n");
    for (const std::string& bad : {std::string(200, 'a'), std::string("00FF"), std::string("00ff:1"), std::string("zz")})
        EXPECT_EQ(send_line(app.port, "prove " + bad + "\n"), "") << bad;
    EXPECT_FALSE(SHOW_REQUESTED.load());
    EXPECT_EQ(app.counting.calls->load(), 1);
}

// The proof is HMAC-SHA-256 keyed by the token over the challenge and the port: a different
// challenge, port or token each give another, and it is no hash of the pieces run together.
TEST(Instance, ProofIsBoundToChallengePortAndToken) {
    const std::string token(32, '7');
    const std::string proof = challenge_proof(token, "00ff", 4242);
    EXPECT_EQ(proof, base::sha256::hmac_hex(token, "00ff:4242"));
    EXPECT_EQ(proof.size(), 64u);
    EXPECT_NE(proof, challenge_proof(token, "00fe", 4242));
    EXPECT_NE(proof, challenge_proof(token, "00ff", 4243));
    EXPECT_NE(proof, challenge_proof(std::string(32, '8'), "00ff", 4242));
    EXPECT_NE(proof, base::sha256::hex("00ff:4242:" + token));
}

// A token file left empty is no token: a listener that proves the empty key, or answers with
// nothing, is not the holder.
TEST(Instance, AnEmptyTokenOrProofIsNoProof) {
    struct Case {
        std::string what, token;
        bool answer_empty;
    } cases[] = {
        {"an empty token file and a proof keyed by it", "", false},
        {"a token and an empty answer", std::string(32, '7'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        write_text(dir / "instance.token", c.token);
        auto listener = quillora::loopback::listen();
        ASSERT_TRUE(listener);
        const uint16_t port = *quillora::loopback::port_of(*listener);
        write_text(dir / "instance.port", std::to_string(port));
        std::thread prover([&] {
            auto s = quillora::loopback::accept(*listener);
            if (!s) return;
            char buf[256];
            auto n = quillora::loopback::read(*s, buf, 5s);
            if (!n) return;
            std::string line(buf, *n);
            const std::string challenge = std::string(base::text::trim(line.substr(6)));
            (void)quillora::loopback::write(*s, (c.answer_empty ? "" : challenge_proof(c.token, challenge, port)) + "\n");
            (void)quillora::loopback::read(*s, buf, 2s);  // until the other side gives up
        });
        EXPECT_FALSE(reach(dir.path, 2s));
        prover.join();
    }
}

TEST(Instance, WholeLineMustArriveInTime) {
    Socket client, server_side;
    ASSERT_NO_FATAL_FAILURE(connected_pair(client, server_side));
    std::atomic<bool> served{false};
    auto room = base::waiting_connections::make_room({.idle = 300ms, .head = 300ms});
    auto connection = base::waiting_connections::enter(room, std::exchange(server_side.fd, -1));
    std::thread server([&] {
        serve(*connection, "t", 1, nullptr);
        served = true;
    });
    // A byte every 100 ms keeps every single read short of the limit; the line as a whole is not.
    for (int i = 0; i < 10 && !served; ++i) {
        (void)quillora::loopback::write(client, "s");
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(served.load());
    server.join();
    SHOW_REQUESTED.store(false);
}

TEST(Instance, KilledHolderFreesTheLock) {
    TempFolder dir;
    base::process::Command c;
    c.argv = {fs::read_symlink("/proc/self/exe").string()};
    c.env = {{holding_variable, dir.path.string()}};
    auto holder = base::process::spawn(c);
    ASSERT_TRUE(holder) << holder.error().text;
    ASSERT_TRUE(test_support::eventually([&] { return parse_port(read_text(dir / "instance.port")).has_value(); }, 20s));
    // While it lives, a start here reaches it instead of taking the lock.
    auto while_held = claim(dir.path, nullptr);
    EXPECT_TRUE(while_held.shown);
    EXPECT_FALSE(while_held.lock);

    base::process::kill(*holder);
    auto ended = base::process::wait(*holder);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->signal, SIGKILL);
    auto next = claim(dir.path, nullptr);
    EXPECT_FALSE(next.shown);
    EXPECT_TRUE(next.lock);
    SHOW_REQUESTED.store(false);
}

TEST(Instance, IdleConnectionIsClosedAfterTwoSecondsWithoutAnAnswer) {
    Running app;
    auto s = quillora::loopback::connect(app.port, 2s);
    ASSERT_TRUE(s);
    const auto start = std::chrono::steady_clock::now();
    char buf[64];
    auto n = quillora::loopback::read(*s, buf, 20s);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(n) << "still open: " << n.error().text;
    EXPECT_EQ(*n, 0u);
    EXPECT_GE(waited, 1900ms);
    EXPECT_EQ(app.counting.calls->load(), 0);
}

TEST(Instance, OverlongLineEndsTheConnectionBeforeTheDeadline) {
    Socket client, server_side;
    ASSERT_NO_FATAL_FAILURE(connected_pair(client, server_side));
    std::atomic<bool> served{false};
    CountingHandler counting;
    // A deadline far away: only the length cap can end this read early.
    auto room = base::waiting_connections::make_room({.idle = 120s, .head = 120s});
    std::thread server([&, connection = base::waiting_connections::enter(room, std::exchange(server_side.fd, -1))]() mutable {
        serve(*connection, "t", 1, counting.handler());
        connection.reset();
        served = true;
    });
    std::thread writer([&] { (void)quillora::loopback::write(client, std::string(2 << 20, 'a')); });
    EXPECT_TRUE(test_support::eventually([&] { return served.load(); }, 30s));
    ::shutdown(client.fd, SHUT_RDWR);
    writer.join();
    server.join();
    EXPECT_EQ(counting.calls->load(), 0);
}

// A stranger on the port of an old port file passes the launch's challenge on to the real
// holder's listener and hands its answer back: the answer proves the holder's own port, so the
// launch doesn't count as handed over and never asks the stranger to pass a "show" on.
TEST(Instance, AStrangerRelayingTheHoldersProofIsNoHandOver) {
    TempFolder dir;
    auto lock = base::file_lock::open(dir / "instance.lock");
    ASSERT_TRUE(lock && base::file_lock::try_lock(*lock));
    auto listener = quillora::loopback::listen();
    ASSERT_TRUE(listener);
    const uint16_t real_port = *quillora::loopback::port_of(*listener);
    const std::string token = quillora::remote::write_token(dir.path);
    std::thread(&quillora::instance::listen, std::move(*listener), token, nullptr).detach();
    test_support::Relay stranger;
    stranger.pass_to(real_port);
    write_text(dir / "instance.port", std::to_string(stranger.port));
    SHOW_REQUESTED.store(false);
    auto claimed = claim(dir.path, nullptr);
    EXPECT_FALSE(claimed.shown);
    EXPECT_FALSE(claimed.lock);
    EXPECT_GE(stranger.passed(), 1);
    EXPECT_TRUE(stranger.heard().starts_with("prove ")) << stranger.heard();
    EXPECT_EQ(stranger.heard().find("show"), std::string::npos) << stranger.heard();
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(SHOW_REQUESTED.load());
}

// A window that ends leaves no port for a stranger to take over; a port file that names
// another port by then belongs to someone else and stays.
TEST(Instance, ThePortFileGoesWhenTheClaimEnds) {
    TempFolder dir;
    {
        auto claimed = claim(dir.path, nullptr);
        ASSERT_TRUE(claimed.lock);
        EXPECT_TRUE(parse_port(read_text(dir / "instance.port")));
    }
    EXPECT_FALSE(fs::exists(dir / "instance.port"));
    {
        auto claimed = claim(dir.path, nullptr);
        ASSERT_TRUE(claimed.lock);
        write_text(dir / "instance.port", "1");
    }
    EXPECT_EQ(read_text(dir / "instance.port"), "1");
}

// The tool server asks whether a window runs before it starts one: only a held lock says so.
TEST(Instance, RunningIsTheLockHeld) {
    TempFolder dir;
    EXPECT_FALSE(running(dir.path));
    {
        auto claimed = claim(dir.path, nullptr);
        ASSERT_TRUE(claimed.lock);
        EXPECT_TRUE(running(dir.path));
        // Asking takes nothing from the holder.
        EXPECT_TRUE(running(dir.path));
    }
    EXPECT_FALSE(running(dir.path));
    auto claimed = claim(dir.path, nullptr);
    EXPECT_TRUE(claimed.lock) << "asking left the lock taken";
}

// 1,100 strangers connect and say nothing to a holder limited to 1,024 descriptors: its threads
// and descriptors stay bounded, no thread spins, and a request with the proof is answered
// meanwhile. The figures go to the test's output.
TEST(Instance, ElevenHundredSilentConnectionsUnderADescriptorLimit) {
    TempFolder dir;
    auto holder = test_support::spawn_limited(flooded_variable, dir.path.string());
    ASSERT_TRUE(holder) << holder.error().text;
    ASSERT_TRUE(test_support::eventually([&] { return parse_port(read_text(dir / "instance.port")).has_value(); }, 60s));
    const uint16_t port = *parse_port(read_text(dir / "instance.port"));
    const std::string token = read_text(dir / "instance.token");

    auto flooded = test_support::flood(holder->pid, {port});
    EXPECT_EQ(flooded.connections.front().fds.size(), 1100u);
    const auto start = std::chrono::steady_clock::now();
    auto s = quillora::loopback::connect(port, 10s);
    ASSERT_TRUE(s) << s.error().text;
    ASSERT_TRUE(quillora::loopback::write(*s, "prove 00ff\n"));
    auto line = [&] {
        std::string got;
        char c;
        while (got.find('\n') == std::string::npos) {
            auto n = quillora::loopback::read(*s, {&c, 1}, 20s);
            if (!n || *n == 0) break;
            got += c;
        }
        return got;
    };
    EXPECT_EQ(line(), challenge_proof(token, "00ff", port) + "\n");
    ASSERT_TRUE(quillora::loopback::write(*s, "{\"op\":\"status\",\"token\":\"" + token + "\"}\n"));
    EXPECT_EQ(line(), "{\"ok\":\"idle\"}\n");
    const double answered_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    test_support::check_flooded("instance listener", flooded, answered_ms, static_cast<long>(waiting_rules.most_open));
    base::process::kill(*holder);
    (void)base::process::wait(*holder);
}
