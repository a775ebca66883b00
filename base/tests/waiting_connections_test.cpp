/*
 * Checks the room from the outside, over socket pairs and a loopback listener, and judges it by
 * what the far end of each connection sees. The table tests build a fresh room for each case, run
 * scripted steps or timed reads against it, and compare which peers reached the end of the stream
 * or when a read gave up. The accept loop runs once with faked accept and sleep calls, then with
 * real sockets on a thread of its own, where clients arrive in stages and each stage is awaited
 * before the next begins.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/testing/temp_folder.h"
#include "base/waiting_connections.h"

using namespace std::chrono_literals;
using namespace base::waiting_connections;
using Clock = std::chrono::steady_clock;

namespace {

// The far end of a connection the room holds.
struct Peer {
    // -1 owns nothing: `peers[who]` makes an empty peer first, and pair() then fills it in.
    int fd = -1;
    ~Peer() {
        if (fd >= 0) ::close(fd);
    }
    // The room shut the connection down: the end of the stream is here.
    bool closed() const {
        pollfd p{fd, POLLIN, 0};
        // A zero timeout makes this a snapshot: with nothing to read, the connection counts as
        // open.
        if (::poll(&p, 1, 0) <= 0) return false;
        char c;
        // The peek leaves a pending byte in place, so asking again gives the same answer. With
        // room for one byte, recv returns 0 only at the end of the stream.
        return ::recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
    }
};

// Enters one end of a socket pair into the room and hands the other to `peer`. Each end has its
// own owner: the returned connection closes the first, the peer the second.
std::unique_ptr<Connection> pair(const std::shared_ptr<Room>& room, Peer& peer) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    peer.fd = fds[1];
    return enter(room, fds[0]);
}

// A TCP listener on the loopback address. It binds to port 0, so the system picks a free port and
// tests running side by side don't collide.
struct Listener {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    uint16_t port = 0;
    Listener() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd, SOMAXCONN), 0);
        // Reads back the port the system chose, which is in network byte order.
        EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
    // Returns a blocking client socket that the caller must close. The handshake completes in the
    // listener's backlog, so this succeeds even while the accept loop takes nobody in.
    int connect() const {
        int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        EXPECT_EQ(::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return c;
    }
};

}  // namespace

// Connections a..e enter in order; some answer (busy) or wait again. With three places, a new
// one closes whichever has waited longest and never one that is answering.
TEST(WaitingConnections, CapClosesTheLongestWaitingAndNeverABusyOne) {
    enum Op { Enter, Busy, Wait, Stop };
    // `who` numbers a connection and is its key in both maps below; Stop ignores it.
    struct Step { Op op; int who; };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::set<int> closed;
    } cases[] = {
        {"under the cap nobody goes", {{Enter, 0}, {Enter, 1}, {Enter, 2}}, {}},
        {"the oldest goes first", {{Enter, 0}, {Enter, 1}, {Enter, 2}, {Enter, 3}}, {0}},
        {"in order of arrival", {{Enter, 0}, {Enter, 1}, {Enter, 2}, {Enter, 3}, {Enter, 4}}, {0, 1}},
        {"a busy one neither counts nor goes", {{Enter, 0}, {Enter, 1}, {Enter, 2}, {Busy, 0}, {Enter, 3}, {Enter, 4}}, {1}},
        {"waiting again queues at the back", {{Enter, 0}, {Enter, 1}, {Enter, 2}, {Busy, 0}, {Wait, 0}, {Enter, 3}}, {1}},
        {"waiting again past the cap closes the longest waiting",
         {{Enter, 0}, {Enter, 1}, {Enter, 2}, {Busy, 0}, {Enter, 3}, {Wait, 0}}, {1}},
        {"stopping closes the busy ones too", {{Enter, 0}, {Enter, 1}, {Busy, 1}, {Stop, 0}}, {0, 1}},
        {"a stopped room closes newcomers", {{Enter, 0}, {Stop, 0}, {Enter, 1}}, {0, 1}},
    };
    for (const auto& c : cases) {
        // Only accept_loop() looks at `most_open`, so the waiting cap alone decides here.
        auto room = make_room({.most_waiting = 3, .most_open = 100});
        std::map<int, Peer> peers;
        // Connections stay held until the case ends: destroying one closes its descriptor, and its
        // peer couldn't tell that from being closed by the room.
        std::map<int, std::unique_ptr<Connection>> held;
        for (auto step : c.steps) {
            switch (step.op) {
                // For example, entering 0, 1 and 2 takes the three places. Busy 0 leaves 1 and 2
                // waiting, so 3 fits, and 4 then closes 1, the front of the list.
                case Enter: held[step.who] = pair(room, peers[step.who]); break;
                case Busy: busy(*held[step.who]); break;
                case Wait: wait(*held[step.who]); break;
                case Stop: stop(*room); break;
            }
        }
        std::set<int> closed;
        for (auto& [who, peer] : peers)
            if (peer.closed()) closed.insert(who);
        EXPECT_EQ(closed, c.closed) << c.name;
        EXPECT_LE(counts(*room).waiting, 3u) << c.name;
    }
}

// A waiting connection has `idle` for its first byte and `head` from there; trickling bytes
// never stretch it. A busy one reads with no deadline: a body being sent is never cut.
TEST(WaitingConnections, HeadDeadlines) {
    // With these limits a first byte at 100 ms puts the head deadline at about 700 ms, and one at
    // 250 ms puts it at about 850 ms: the `at_least` values of the table.
    const Rules rules{.most_waiting = 8, .most_open = 8, .idle = 300ms, .head = 600ms};
    struct Case {
        const char* name;
        bool busy;
        std::chrono::milliseconds first_byte;  // when the peer starts, -1 for never
        std::chrono::milliseconds every;       // then a byte this often
        bool cut;
        std::chrono::milliseconds at_least;    // measured from the start
    } cases[] = {
        {"silent: cut after idle", false, -1ms, 0ms, true, 300ms},
        {"trickling: cut after head from the first byte", false, 100ms, 50ms, true, 700ms},
        {"late first byte within idle still gets its head", false, 250ms, 100ms, true, 850ms},
        {"busy: reads on past every deadline", true, 1200ms, 0ms, false, 1200ms},
    };
    for (const auto& c : cases) {
        auto room = make_room(rules);
        Peer peer;
        // Taken before the connection enters, so `took` can't come out shorter than a deadline the
        // room counts from its own, later clock reading.
        const auto start = Clock::now();
        auto connection = pair(room, peer);
        if (c.busy) busy(*connection);
        std::atomic<bool> done{false};
        std::thread trickle([&] {
            if (c.first_byte.count() < 0) return;
            std::this_thread::sleep_for(c.first_byte);
            // With `every` at zero one byte goes out and the thread ends; otherwise bytes follow
            // until the reader is done.
            do {
                (void)::send(peer.fd, "x", 1, MSG_NOSIGNAL);
                std::this_thread::sleep_for(c.every.count() ? c.every : 10ms);
            } while (c.every.count() && !done);
        });
        bool cut = false;
        size_t bytes = 0;
        char buf[16];
        // The bound is checked between reads. A loop that bytes keep alive for 30 s then fails the
        // 20 s check below.
        while (Clock::now() - start < 30s) {
            // A missed deadline comes back as an error, which is the cut; the end of the stream
            // would be 0 and leave `cut` false.
            auto n = read(*connection, buf);
            if (!n) {
                cut = true;
                break;
            }
            if (*n == 0) break;
            bytes += *n;
            // No deadline ends a busy read, so its one byte does. It comes at 1200 ms, past both
            // idle (300 ms) and head (600 ms).
            if (c.busy) break;
        }
        const auto took = Clock::now() - start;
        // Must come before the join, as a trickling thread runs until it sees this.
        done = true;
        trickle.join();
        EXPECT_EQ(cut, c.cut) << c.name;
        EXPECT_GE(took, c.at_least) << c.name;
        EXPECT_LT(took, 20s) << c.name;  // it doesn't hang
        if (c.busy) EXPECT_EQ(bytes, 1u) << c.name;
    }
}

TEST(WaitingConnections, WhatAFailedAcceptLeadsTo) {
    struct Case { int err; AfterFailure after; } cases[] = {
        {EMFILE, AfterFailure::BackOff}, {ENFILE, AfterFailure::BackOff}, {ENOBUFS, AfterFailure::BackOff},
        {ENOMEM, AfterFailure::BackOff}, {EIO, AfterFailure::BackOff},  // unknown: never a spin
        {EINTR, AfterFailure::Retry}, {ECONNABORTED, AfterFailure::Retry}, {EPROTO, AfterFailure::Retry},
        {EBADF, AfterFailure::End}, {EINVAL, AfterFailure::End}, {ENOTSOCK, AfterFailure::End},
    };
    for (auto c : cases) EXPECT_EQ(after_accept_failure(c.err), c.after) << c.err;

    // The loop itself: each failure for want of descriptors sleeps the one back-off, a few
    // wake-ups a second; an aborted connection is skipped at once; a closed listener ends it.
    std::vector<int> script = {EMFILE, ENFILE, ECONNABORTED, EMFILE, EBADF};
    size_t next = 0;
    std::vector<std::chrono::milliseconds> slept;
    Calls calls{[&](int) {
                    // Set right before returning, since the loop reads errno straight after a
                    // failed accept.
                    errno = script.at(next++);
                    return -1;
                },
                [&](std::chrono::milliseconds d) { slept.push_back(d); }};
    // An empty room below its limit never polls the listener, so -1 reaches only the faked accept.
    accept_loop(-1, make_room({}), [](Connection&) { ADD_FAILURE() << "nothing was accepted"; }, calls);
    // All five codes were used, and EBADF ended the loop: a sixth call would make script.at()
    // throw.
    EXPECT_EQ(next, script.size());
    // EMFILE, ENFILE and the second EMFILE sleep once each; ECONNABORTED adds nothing.
    EXPECT_EQ(slept, (std::vector<std::chrono::milliseconds>{back_off, back_off, back_off}));
    // These bounds mean between two and ten tries a second.
    EXPECT_GE(back_off, 100ms);
    EXPECT_LE(back_off, 500ms);
}

// With `most_open` connections answering, the next one waits in the system's queue rather than
// costing a thread; silent ones make room for it.
TEST(WaitingConnections, OpenConnectionsStayBounded) {
    Listener listener;
    auto room = make_room({.most_waiting = 8, .most_open = 3, .idle = 60s, .head = 60s});
    // Together with `cv` and `release` this keeps served connections answering until the test lets
    // them go.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> served{0}, most{0};
    std::thread loop([&] {
        accept_loop(listener.fd, room, [&](Connection& c) {
            char buf[8];
            auto n = read(c, buf);
            if (!n || *n == 0) return;  // silent, closed to make room
            // Comes before the count goes up, so `served == 3` also means that none of the three
            // can be closed to make room.
            busy(c);
            ++served;
            // Raises `most` to `open` unless it is that high already. A failed exchange loads the
            // current value into `seen`; after a successful one, the next round fails, loads the
            // new value and ends the loop.
            for (int open = static_cast<int>(counts(*room).open), seen = most.load(); open > seen;)
                most.compare_exchange_weak(seen, open);
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return release; });
        });
    });
    std::vector<int> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(listener.connect());
        (void)::send(clients.back(), "r", 1, MSG_NOSIGNAL);
    }
    ASSERT_TRUE(test_support::eventually([&] { return served == 3; }, 20s));
    // This one connects into the backlog. The loop sees it knock, but with three busy there is
    // nobody to close for it.
    clients.push_back(listener.connect());
    (void)::send(clients.back(), "r", 1, MSG_NOSIGNAL);
    // Nothing signals that a connection was left in the queue, so a wrong accept gets 300 ms to
    // show itself.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(served.load(), 3) << "a fourth was taken in while three were answering";
    {
        std::lock_guard lock(m);
        release = true;
    }
    // As the three return, their connections are destroyed and the fourth gets a place. `release`
    // stays true, so later ones don't stop at the wait.
    cv.notify_all();
    EXPECT_TRUE(test_support::eventually([&] { return served == 4; }, 20s));
    EXPECT_LE(most.load(), 3);

    // Three silent ones fill the room; a request behind them closes the longest waiting.
    ASSERT_TRUE(test_support::eventually([&] { return counts(*room).open == 0; }, 20s));
    std::vector<int> silent;
    for (int i = 0; i < 3; ++i) silent.push_back(listener.connect());
    // All three must be in before the next request, since only a full room closes somebody.
    // `most_waiting` is 8, so it is `most_open` that acts here.
    ASSERT_TRUE(test_support::eventually([&] { return counts(*room).open == 3; }, 20s));
    clients.push_back(listener.connect());
    (void)::send(clients.back(), "r", 1, MSG_NOSIGNAL);
    EXPECT_TRUE(test_support::eventually([&] { return served == 5; }, 20s));
    // Takes over silent[0] and closes it at the end, which is why the loop below starts at 1. It
    // was accepted first, so it has waited longest.
    Peer first{silent[0]};
    EXPECT_TRUE(test_support::eventually([&] { return first.closed(); }, 20s));
    for (size_t i = 1; i < silent.size(); ++i) ::close(silent[i]);

    ::shutdown(listener.fd, SHUT_RDWR);
    // On Linux the shutdown makes accept fail with EINVAL, which counts as End, so the loop
    // returns.
    loop.join();
    for (int c : clients) ::close(c);
}
