/*
 * Keeps a room of open connections and limits how many may wait for a request, and for how long.
 * accept_loop() takes a connection in, enter() lists it and a detached thread serves it; that
 * thread reads with read() and leaves or rejoins the waiting list with busy() and wait(). The
 * room's mutex guards the lists, deadlines and closing count. Closing a connection from outside
 * only shuts it down: its own thread then meets the end of the stream, and the destructor unlists
 * it and closes the descriptor.
 */
#include "base/waiting_connections.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

#include "base/files.h"

namespace base::waiting_connections {

using Clock = std::chrono::steady_clock;

// The lists hold plain pointers and own nothing; a connection takes itself off both in its
// destructor, under `m`.
struct Room {
    Rules rules;
    std::mutex m;
    std::condition_variable ended;
    std::list<Connection*> waiting;  // longest waiting first
    // Every entered connection, whether waiting, busy or closing, until its destructor runs.
    std::list<Connection*> open;
    // How many are shut down but not yet destroyed; they still take a place in `open`.
    size_t closing = 0;
    bool stopped = false;
};

namespace {

// Under the room's lock. `c.waiting` tells whether `in_waiting` points into the list, so a second
// call does nothing.
void unlist_waiting(Room& room, Connection& c) {
    if (c.waiting) room.waiting.erase(c.in_waiting);
    c.waiting = false;
}

// Under the room's lock. The shut-down wakes the connection's thread, whose read then ends.
void close_locked(Room& room, Connection& c) {
    // A second close would count it twice in `room.closing`, while the destructor takes off one.
    if (c.closing) return;
    unlist_waiting(room, c);
    ::shutdown(c.fd, SHUT_RDWR);
    c.closing = true;
    ++room.closing;
}

// Under the room's lock. One already waiting keeps its place and gets a new deadline; one that was
// busy joins at the back.
void list_waiting(Room& room, Connection& c, bool begun) {
    if (!c.waiting) c.in_waiting = room.waiting.insert(room.waiting.end(), &c);
    c.waiting = true;
    c.begun = begun;
    c.deadline = Clock::now() + (begun ? room.rules.head : room.rules.idle);
}

// Rounds up: with 0.4 ms left, a timeout of 0 would make read() spin until the deadline. The upper
// bound keeps the value within an int.
int poll_millis(Clock::duration left) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms <= 0 ? 0 : ms > 1000000000 ? 1000000000 : static_cast<int>(ms);
}

}  // namespace

AfterFailure after_accept_failure(int err) {
    switch (err) {
        // The listener itself can't accept, so another try would fail the same way.
        case EBADF:
        case EINVAL:
        case ENOTSOCK:
        case EOPNOTSUPP:
            return AfterFailure::End;
        // One connection's trouble, gone with it.
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
        case EPERM:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case ENETUNREACH:
            return AfterFailure::Retry;
        // Want of descriptors or memory, and whatever else may fail again at once.
        default:
            return AfterFailure::BackOff;
    }
}

std::shared_ptr<Room> make_room(Rules rules) {
    auto room = std::make_shared<Room>();
    room->rules = rules;
    return room;
}

Connection::~Connection() {
    if (room) {
        {
            std::lock_guard lock(room->m);
            unlist_waiting(*room, *this);
            room->open.erase(in_open);
            if (closing) --room->closing;
        }
        // Wakes accept_loop(), which may be waiting for a place.
        room->ended.notify_all();
    }
    // Comes after the unlisting: otherwise close_locked() could shut down a number the system had
    // already given to another connection.
    if (fd >= 0) ::close(fd);
}

// Takes over `fd`. A stopped room still returns a connection, but one already shut down, so its
// first read meets the end of the stream.
std::unique_ptr<Connection> enter(const std::shared_ptr<Room>& room, int fd) {
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->room = room;
    // A limit of 1500 ms becomes 1 s and 500000 µs; zero sets none.
    if (const auto stalled = room->rules.stalled_write; stalled.count() > 0) {
        const timeval limit{static_cast<time_t>(stalled.count() / 1000), static_cast<suseconds_t>(stalled.count() % 1000 * 1000)};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    std::lock_guard lock(room->m);
    c->in_open = room->open.insert(room->open.end(), c.get());
    if (room->stopped) {
        close_locked(*room, *c);
        return c;
    }
    // Checked before the newcomer is listed, so it can't be the one closed. With a cap of 3 and
    // three waiting, the front goes and the count is three again. The empty check protects front()
    // when the cap is 0.
    if (room->waiting.size() >= room->rules.most_waiting && !room->waiting.empty())
        close_locked(*room, *room->waiting.front());
    list_waiting(*room, *c, false);
    return c;
}

// Waits for bytes and returns their count, 0 at the end of the stream, or an error once a waiting
// connection's deadline has passed. `into` must not be empty, as recv's 0 for it would look like
// the end of the stream.
Result<size_t> read(Connection& c, std::span<char> into) {
    for (;;) {
        int timeout = -1;
        if (c.room) {
            // The deadline is read afresh each round. The lock isn't held during poll, so others
            // can close this connection meanwhile.
            std::lock_guard lock(c.room->m);
            if (c.waiting) {
                const auto left = c.deadline - Clock::now();
                if (left <= Clock::duration::zero()) return fail("Nothing arrived in time.");
                timeout = poll_millis(left);
            }
        }
        pollfd p{c.fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeout);
        if (ready < 0 && errno != EINTR) return fail("Can't wait for the connection: " + files::os_error(errno));
        // After a timeout or a signal, the check at the top decides whether time is really up.
        if (ready <= 0) continue;
        // If poll reported data and there is none after all, this goes round again instead of
        // blocking past the deadline.
        const ssize_t n = ::recv(c.fd, into.data(), into.size(), MSG_DONTWAIT);
        if (n > 0) {
            if (c.room) {
                std::lock_guard lock(c.room->m);
                if (c.waiting && !c.begun) {
                    c.begun = true;
                    c.deadline = Clock::now() + c.room->rules.head;
                }
            }
            return static_cast<size_t>(n);
        }
        if (n == 0) return size_t{0};
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return fail("Can't read from the connection: " + files::os_error(errno));
    }
}

// Off the waiting list, a connection has no deadline and isn't closed to make room; stop() still
// closes it.
void busy(Connection& c) {
    if (!c.room) return;
    std::lock_guard lock(c.room->m);
    unlist_waiting(*c.room, c);
}

void wait(Connection& c, bool begun) {
    if (!c.room) return;
    Room& room = *c.room;
    std::lock_guard lock(room.m);
    // It is shut down already, and listing it would take a waiting place from a live one.
    if (c.closing) return;
    list_waiting(room, c, begun);
    // One back from answering may pass the cap that newcomers keep.
    if (room.waiting.size() > room.rules.most_waiting) close_locked(room, *room.waiting.front());
}

void stop(Room& room) {
    std::lock_guard lock(room.m);
    room.stopped = true;
    // close_locked() erases from `waiting` but never from `open`, so this walk stays valid.
    for (Connection* c : room.open) close_locked(room, *c);
}

Counts counts(Room& room) {
    std::lock_guard lock(room.m);
    return {room.open.size(), room.waiting.size()};
}

// Loops because send may take only part of the bytes. False can come after some were sent, also
// when a send runs into the stalled-write limit.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

Calls system_calls() {
    return {[](int listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); },
            [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
}

void accept_loop(int listener, const std::shared_ptr<Room>& room, std::function<void(Connection&)> serve,
                 const Calls& calls) {
    // Call under the lock. A stopped room never counts as full, so newcomers are accepted and
    // closed by enter() instead of being left in the queue.
    auto full = [&] { return !room->stopped && room->open.size() >= room->rules.most_open; };
    for (;;) {
        bool is_full;
        {
            std::lock_guard lock(room->m);
            is_full = full();
        }
        if (is_full) {
            // Full, nobody is closed while nobody knocks.
            pollfd knock{listener, POLLIN, 0};
            if (::poll(&knock, 1, -1) >= 0 || errno == EINTR) {
                std::unique_lock lock(room->m);
                // Asked again, since a place may have come free during the poll. If one is closing
                // already, no second one is closed for the same knock.
                if (full()) {
                    // The longest waiting makes room, and its thread ends soon after.
                    if (room->closing == 0 && !room->waiting.empty()) close_locked(*room, *room->waiting.front());
                    // Waiting gives up the lock, which the ending connection's destructor needs.
                    // It also keeps the loop from spinning when all are busy, because poll returns
                    // at once while somebody knocks.
                    room->ended.wait_for(lock, back_off);
                }
                continue;
            }
        }
        const int fd = calls.accept(listener);
        if (fd < 0) {
            switch (after_accept_failure(errno)) {
                case AfterFailure::End: return;
                case AfterFailure::BackOff: calls.sleep(back_off); continue;
                case AfterFailure::Retry: continue;
            }
        }
        auto connection = enter(room, fd);
        try {
            // The thread owns the connection, so the place comes free when `serve` returns. Each
            // thread has its own copy of `serve`.
            std::thread([connection = std::move(connection), serve]() mutable { serve(*connection); }).detach();
        } catch (const std::system_error&) {
            // No thread for it: it is closed, and threads are short for a while.
            calls.sleep(back_off);
        }
    }
}

}  // namespace base::waiting_connections
