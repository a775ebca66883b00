#pragma once
// The one rule of every loopback listener for connections that have not yet sent a whole request
// head. Each connection is served on a thread of its own; until its head is whole it waits, and
// waiting connections are kept in check: at most `most_waiting` of them (a new one closes the one
// that has waited longest), none past its deadlines. A connection that is answering or sending a
// body is busy: these rules never cut it. At most `most_open` connections are open at once;
// beyond that, new ones stay queued by the system until one ends, so threads and descriptors
// stay bounded however many strangers connect and say nothing.
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <span>
#include <string_view>

#include "base/result.h"

namespace base::waiting_connections {

struct Rules {
    size_t most_waiting = 64;
    size_t most_open = 128;
    std::chrono::milliseconds idle{60000};  // from the start of a wait to the request's first byte
    std::chrono::milliseconds head{10000};  // from a request's first byte to the end of its head
    std::chrono::milliseconds stalled_write{0};  // a write that moves nothing this long fails; 0: none
};

// The rule of the listeners that serve media to the page: a minute without a byte, or 10 s from
// a request's first byte to its blank line, ends a waiting connection; a body the client stops
// reading for a minute ends it too.
inline constexpr Rules media_rules{.most_waiting = 64, .most_open = 128, .idle = std::chrono::seconds(60),
                                   .head = std::chrono::seconds(10), .stalled_write = std::chrono::seconds(60)};

// Accepting fails again at once while descriptors or memory are short, the connection staying
// queued: the listener sleeps this long between tries instead of spinning.
inline constexpr std::chrono::milliseconds back_off{250};

enum class AfterFailure { Retry, BackOff, End };
// What the accept loop does after accept failed with `err`: a listener that is closed or shut
// down ends it.
AfterFailure after_accept_failure(int err);

struct Room;
std::shared_ptr<Room> make_room(Rules rules);

// One accepted connection, in its room from `enter` until destroyed; it closes its descriptor
// after leaving, so closing a connection to make room never reaches a descriptor number that
// was handed out again.
struct Connection {
    int fd = -1;
    std::shared_ptr<Room> room;
    // The room's bookkeeping, changed only under its lock.
    bool waiting = false;
    bool closing = false;  // shut down by the room; its thread is about to end
    bool begun = false;    // the current request's first byte has arrived
    std::chrono::steady_clock::time_point deadline{};
    std::list<Connection*>::iterator in_waiting{}, in_open{};

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();
};

// Takes `fd` into the room as a waiting connection. When `most_waiting` already wait, the one
// that has waited longest is closed to make room. In a stopped room it is closed at once.
std::unique_ptr<Connection> enter(const std::shared_ptr<Room>& room, int fd);

// Reads what has arrived: more than 0 bytes, or 0 at the end of the stream (or once the room
// closed the connection). While waiting, an error when the deadline passes: `idle` until the
// request's first byte, then `head` from that byte. A busy connection waits without a deadline.
Result<size_t> read(Connection& connection, std::span<char> into);

// Writes all of `bytes` to a connected socket; false once the peer has gone, which raises no
// SIGPIPE.
bool send_all(int fd, std::string_view bytes);

// The head is whole: the connection answers, and no rule of the room cuts it now.
void busy(Connection& connection);
// Waiting for its next request, as the newest of the waiting, closing the longest waiting when
// that passes `most_waiting`; `begun` when the request's first bytes are already read, so its
// head deadline runs from now.
void wait(Connection& connection, bool begun = false);

// Closes every open connection, waiting or busy, and every one that enters later.
void stop(Room& room);

struct Counts {
    size_t open = 0, waiting = 0;
};
Counts counts(Room& room);

// The system's calls, replaced in tests.
struct Calls {
    std::function<int(int listener)> accept;  // a new descriptor, or -1 with errno set
    std::function<void(std::chrono::milliseconds)> sleep;
};
Calls system_calls();

// Accepts connections on `listener` and serves each on a thread of its own with `serve`, which
// owns the connection until it returns. While `most_open` are open and another knocks, the
// longest waiting is closed to make room, or the newcomer stays queued until one ends. Backs off
// while accepting fails for want of descriptors, memory or threads, and returns once the
// listener is closed or shut down.
void accept_loop(int listener, const std::shared_ptr<Room>& room, std::function<void(Connection&)> serve,
                 const Calls& calls = system_calls());

}  // namespace base::waiting_connections
