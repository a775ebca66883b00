#include "app/shell/loopback.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/files.h"

namespace quillora::loopback {

namespace {

std::unexpected<base::Error> failure(const char* what, int err) {
    return base::fail(std::string(what) + ": " + base::files::os_error(err));
}

sockaddr_in loopback_address(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Fits a duration to poll's int time-out. A negative one would make poll wait for ever, so a
// deadline missed by 5 ms becomes 0: one look without waiting.
int millis(std::chrono::milliseconds d) {
    if (d.count() <= 0) return 0;
    return d.count() > 1000000000 ? 1000000000 : static_cast<int>(d.count());
}

// Waits for the events; false at the time-out or on an error.
bool wait_for(int fd, short events, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pollfd p{fd, events, 0};
        // Worked out anew each round, so signals that interrupt poll can't stretch the wait past
        // the limit.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        int n = ::poll(&p, 1, millis(left));
        // POLLERR and POLLHUP end up here too, so the caller's next call on the socket meets the
        // error or the end of the stream.
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = other.fd;
        // With -1 left behind, the other's destructor doesn't close the descriptor that now
        // belongs here.
        other.fd = -1;
    }
    return *this;
}

Socket::~Socket() {
    if (fd >= 0) ::close(fd);
}

base::Result<Socket> listen() {
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.fd < 0) return failure("Can't make a socket", errno);
    sockaddr_in a = loopback_address(0);
    if (::bind(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return failure("Can't bind to 127.0.0.1", errno);
    if (::listen(s.fd, SOMAXCONN) != 0) return failure("Can't listen on 127.0.0.1", errno);
    return s;
}

base::Result<uint16_t> port_of(const Socket& listener) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return failure("Can't read the listener's address", errno);
    return ntohs(a.sin_port);
}

base::Result<Socket> accept(const Socket& listener) {
    for (;;) {
        int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return Socket(fd);
        if (errno != EINTR) return failure("Can't accept a connection", errno);
    }
}

base::Result<Socket> connect(uint16_t port, std::chrono::milliseconds limit) {
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (s.fd < 0) return failure("Can't make a socket", errno);
    sockaddr_in a = loopback_address(port);
    if (::connect(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (errno != EINPROGRESS) return failure("Can't connect to 127.0.0.1", errno);
        if (!wait_for(s.fd, POLLOUT, limit)) return base::fail("Can't connect to 127.0.0.1: it took too long");
        // Writable means only that the attempt has ended; SO_ERROR tells how, such as ECONNREFUSED
        // when nothing listens on the port.
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err != 0) return failure("Can't connect to 127.0.0.1", err);
    }
    // Only the connecting needed non-blocking mode. Left on, it would make write fail with EAGAIN
    // as soon as the send buffer is full.
    int flags = ::fcntl(s.fd, F_GETFL);
    if (flags < 0 || ::fcntl(s.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return failure("Can't set up the connection", errno);
    return s;
}

base::Result<size_t> read(const Socket& socket, std::span<char> into, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!wait_for(socket.fd, POLLIN, left)) return base::fail("Nothing arrived in time.");
        // Readiness can be gone by the time of the call. MSG_DONTWAIT then gives EAGAIN instead of
        // blocking past the limit, and the loop waits again for the time left.
        ssize_t n = ::recv(socket.fd, into.data(), into.size(), MSG_DONTWAIT);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return failure("Can't read from the connection", errno);
    }
}

bool readable(const Socket& socket, std::chrono::milliseconds limit) { return wait_for(socket.fd, POLLIN, limit); }

void shut_down(const Socket& socket) { ::shutdown(socket.fd, SHUT_RDWR); }

base::Result<void> write(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take only part: if 6 of 10 bytes go, the next round sends the last 4. On a
        // blocking socket it waits without a limit while the peer reads nothing.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failure("Can't write to the connection", errno);
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

}  // namespace quillora::loopback
