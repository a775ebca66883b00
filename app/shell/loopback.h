#pragma once
// TCP on 127.0.0.1: the single-instance listener, its connections and the second launch's
// connection to it.
#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/result.h"

namespace quillora::loopback {

// An open socket; closed when destroyed.
struct Socket {
    int fd = -1;

    Socket() = default;
    explicit Socket(int fd) : fd(fd) {}
    Socket(Socket&& other) noexcept : fd(other.fd) { other.fd = -1; }
    Socket& operator=(Socket&& other) noexcept;
    ~Socket();
};

// A listener on 127.0.0.1 at a port the system chooses.
base::Result<Socket> listen();
base::Result<uint16_t> port_of(const Socket& listener);
// Waits for the next connection.
base::Result<Socket> accept(const Socket& listener);
// Connects to 127.0.0.1 at the port, giving up after `limit`.
base::Result<Socket> connect(uint16_t port, std::chrono::milliseconds limit);

// Reads what has arrived, waiting at most `limit` for something: 0 at the end of the stream,
// an error at the time-out.
base::Result<size_t> read(const Socket& socket, std::span<char> into, std::chrono::milliseconds limit);
// Whether something can be read (bytes, the end of the stream or an error) within `limit`.
bool readable(const Socket& socket, std::chrono::milliseconds limit);
// Ends both directions at once: a read waiting on the socket elsewhere returns.
void shut_down(const Socket& socket);
// Writes every byte; a closed peer is an error, never a signal.
base::Result<void> write(int fd, std::string_view bytes);
inline base::Result<void> write(const Socket& socket, std::string_view bytes) { return write(socket.fd, bytes); }

}  // namespace quillora::loopback
