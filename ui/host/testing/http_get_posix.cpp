/*
 * Sends one request over a fresh blocking loopback socket and gathers the reply, status line and
 * headers included, as one unparsed string. The reply ends where the server closes the connection,
 * so a request that lets it stay open runs into the receive limit.
 */
#include "ui/host/testing/http_get.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ui::host::testing {

base::Result<std::string> exchange(uint16_t port, const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return base::fail(std::string("Can't open a socket: ") + std::strerror(errno));
    // Counted anew for each recv, not for the whole answer: one byte every 20 seconds would keep
    // the loop going.
    timeval limit{30, 0};  // a bridge that never answers fails the test instead of hanging it
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Taken before close, which may change errno.
        std::string why = std::strerror(errno);
        ::close(fd);
        return base::fail("Can't connect: " + why);
    }
    // MSG_NOSIGNAL turns a closed peer into an error here; otherwise SIGPIPE could end the test
    // program.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return base::fail("Can't send the request.");
    }
    std::string answer;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0) {
            ::close(fd);
            return base::fail("The answer did not end in time.");
        }
        if (n == 0) break;
        answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return answer;
}

}  // namespace ui::host::testing
