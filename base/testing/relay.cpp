/*
 * Listens on a loopback port and copies bytes both ways between each connection it takes and a
 * second one it opens to the target port. One thread accepts, and each connection runs `pass` on a
 * thread of its own. They share one `RelayState` and look at its stop flag between polls of at
 * most 20 ms, which is how the destructor gets them to end.
 */
#include "base/testing/relay.h"

#include <arpa/inet.h>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/waiting_connections.h"

namespace test_support {

struct RelayState {
    int listener = -1;
    // 0 stands for no target yet; `pass` looks at it on each round until it has connected.
    std::atomic<uint16_t> to{0};
    std::atomic<bool> stop{false};
    std::atomic<int> passed{0};
    // Guards `heard`, and `threads` while the accepting thread may still add to it.
    mutable std::mutex m;
    std::string heard;
    std::thread accepting;
    std::vector<std::thread> threads;
};

namespace {

// Answers a connected descriptor that the caller must close, or -1 with nothing left open.
int connect_to(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    ::close(fd);
    return -1;
}

void pass(RelayState& s, int client) {
    // What the client sent before there was a target. It goes out right after connecting, ahead of
    // anything read later, so the bytes keep their order.
    std::string held;
    int target = -1;
    char buf[4096];
    bool client_open = true;
    while (!s.stop) {
        if (target < 0 && s.to != 0) {
            target = connect_to(s.to);
            if (target < 0) break;
            ++s.passed;
            if (!base::waiting_connections::send_all(target, held)) break;
        }
        if (target < 0 && !client_open) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // `poll` passes over a negative descriptor, so an ended client or a target not yet
        // connected is left out of the wait.
        pollfd p[2] = {{client_open ? client : -1, POLLIN, 0}, {target, POLLIN, 0}};
        if (::poll(p, 2, 20) <= 0) continue;
        if (client_open && p[0].revents) {
            ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) {
                client_open = false;
                // Only the sending direction ends here, so the target's answer can still be read
                // and passed back.
                if (target >= 0) ::shutdown(target, SHUT_WR);
            } else {
                std::lock_guard lock(s.m);
                s.heard.append(buf, static_cast<size_t>(n));
                if (target >= 0) {
                    if (!base::waiting_connections::send_all(target, std::string_view(buf, static_cast<size_t>(n)))) break;
                } else {
                    held.append(buf, static_cast<size_t>(n));
                }
            }
        }
        if (target >= 0 && p[1].revents) {
            ssize_t n = ::recv(target, buf, sizeof buf, 0);
            if (n <= 0 || !base::waiting_connections::send_all(client, std::string_view(buf, static_cast<size_t>(n)))) break;
        }
    }
    if (target >= 0) ::close(target);
    ::close(client);
}

}  // namespace

Relay::Relay() : state(std::make_shared<RelayState>()) {
    auto& s = *state;
    s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one; `getsockname` reads it back below.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s.listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(s.listener, SOMAXCONN);
    ::getsockname(s.listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    s.accepting = std::thread([st = state] {
        while (!st->stop) {
            pollfd p{st->listener, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int client = ::accept4(st->listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::lock_guard lock(st->m);
            st->threads.emplace_back([st, client] { pass(*st, client); });
        }
    });
}

Relay::~Relay() {
    state->stop = true;
    // The accepting thread has to end first: it alone adds to `threads`, which the next line walks
    // without the lock.
    state->accepting.join();
    for (auto& t : state->threads) t.join();
    ::close(state->listener);
}

void Relay::pass_to(uint16_t to) { state->to = to; }

std::string Relay::heard() const {
    std::lock_guard lock(state->m);
    return state->heard;
}

int Relay::passed() const { return state->passed; }

}  // namespace test_support
