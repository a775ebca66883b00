/*
 * Turns HTTP requests on a loopback port into SchemeRequests and writes the routes' answers back.
 * start_bridge opens the listener and starts the accepting thread, whose callback runs serve: it
 * parses one head after another from a connection and hands the request to answer_one. That checks
 * the secret, blocks in ask until the routes respond, and joins partial answers into one body. The
 * callback, secret and base are set before the thread starts and just read afterwards, so the
 * mutex guards no more than the stopping flag. stop_bridge joins the accepting thread, so it must
 * be called from another one.
 */
#include "ui/host/media_bridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <optional>
#include <mutex>
#include <random>
#include <thread>

#include "base/media_pacing.h"
#include "base/waiting_connections.h"

namespace ui::host {

namespace waiting = base::waiting_connections;

struct MediaBridge {
    std::function<void(SchemeRequest, Responder)> answer;
    // -1 when the socket couldn't be set up, and again once stopped.
    int listener = -1;
    std::string base;
    std::string secret;
    std::thread accepting;
    // The media server's rule: strangers that connect and say nothing cost a bounded number of
    // threads and descriptors, and never keep the page's own requests out.
    std::shared_ptr<waiting::Room> room = waiting::make_room(waiting::media_rules);
    std::mutex m;
    bool stopping = false;
    // Normally stopped already. The last holder may be a connection's thread, never the
    // accepting one, which holds the bridge only weakly.
    ~MediaBridge() { stop_bridge(*this); }
};

namespace {

// Codes not listed get a general phrase: 304 gives "OK", 500 gives "Error".
const char* reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 404: return "Not Found";
        case 416: return "Range Not Satisfiable";
        case 504: return "Gateway Timeout";
        default: return status < 400 ? "OK" : "Error";
    }
}

std::string lower(std::string s) {
    // std::tolower is undefined for negative values, which a plain char above 127 can be, hence
    // the cast.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    size_t b = s.find_last_not_of(" \t\r");
    // A blank string leaves both positions at npos, so it is answered before b is used. For "  a b
    // " a is 2 and b is 4: three characters from 2.
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// One request's head, or none at the end of the connection, past the room's deadlines or on a
// head too large to be ours.
std::optional<std::string> read_head(waiting::Connection& connection, std::string& buffer) {
    for (;;) {
        size_t end = buffer.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::string head = buffer.substr(0, end);
            // Bytes after the blank line belong to the next request and stay in the caller's
            // buffer.
            buffer.erase(0, end + 4);
            return head;
        }
        // Tested before each read, so an unfinished head can reach 64 KiB plus one chunk before it
        // is refused.
        if (buffer.size() > 64 * 1024) return std::nullopt;
        char chunk[4096];
        auto n = waiting::read(connection, chunk);
        if (!n || *n == 0) return std::nullopt;
        buffer.append(chunk, *n);
    }
}

// Hands the request to the routes and waits for the answer.
SchemeResponse ask(MediaBridge& bridge, SchemeRequest request) {
    // Shared with the responder, which may outlive this call: an answer after the timeout then
    // still has a promise to fill, though nobody reads it. set_value throws on a second call, so a
    // responder may answer once.
    auto promise = std::make_shared<std::promise<SchemeResponse>>();
    auto answered = promise->get_future();
    bridge.answer(std::move(request), Responder([promise](SchemeResponse r) { promise->set_value(std::move(r)); }));
    // Must not run on the thread that runs the routes: it would wait the full minute for itself.
    if (answered.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return {504, {}, ""};
    return answered.get();
}

// `name` must be given in lower case, as the key alone is lowered here. The first match wins.
std::optional<std::string> header(const Headers& headers, const std::string& name) {
    for (const auto& [key, value] : headers)
        if (lower(key) == name) return value;
    return std::nullopt;
}

void set_header(Headers& headers, const std::string& name, std::string value) {
    // Drops every copy in any case, so no older value is left for header() to find first.
    std::erase_if(headers, [&](const auto& h) { return lower(h.first) == lower(name); });
    headers.emplace_back(name, std::move(value));
}

struct Piece {
    // Both ends are inclusive: 0-499 is 500 bytes.
    uint64_t start = 0, end = 0, size = 0;  // "bytes start-end/size"
};

std::optional<Piece> piece_of(const SchemeResponse& r) {
    auto range = header(r.headers, "content-range");
    Piece p;
    if (r.status != 206 || !range ||
        std::sscanf(range->c_str(), "bytes %lu-%lu/%lu", &p.start, &p.end, &p.size) != 3 || p.end < p.start ||
        r.body.size() != p.end - p.start + 1)
        return std::nullopt;
    return p;
}

// `length` is given apart from the body, which may be one piece of a longer answer or not be sent
// at all. A route's own Content-Length is dropped, as it could contradict it.
std::string head_of(const SchemeResponse& response, uint64_t length) {
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        std::string key = lower(name);
        if (key == "connection" || key == "transfer-encoding" || key == "content-length") continue;
        out += name + ": " + value + "\r\n";
    }
    return out + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// A body as the webview's media player takes it best: a played one's first part goes ahead.
bool write_body(int fd, const SchemeResponse& response) {
    using namespace base::media_pacing;
    const std::string& body = response.body;
    const auto type = header(response.headers, "content-type");
    // A body that isn't paced, or fits in the first part, goes out in one write without the pause.
    const size_t first = type && paced(*type) ? std::min<size_t>(body.size(), first_part) : body.size();
    if (!waiting::send_all(fd, std::string_view(body).substr(0, first))) return false;
    if (first == body.size()) return true;
    std::this_thread::sleep_for(after_first_part);
    return waiting::send_all(fd, std::string_view(body).substr(first));
}

// Answers one request; false when the connection can't go on.
bool answer_one(MediaBridge& bridge, int fd, SchemeRequest request, const std::string& target) {
    std::string prefix = "/" + bridge.secret + "/";
    if (!target.starts_with(prefix) || (request.method != "GET" && request.method != "HEAD")) {
        std::string out = head_of({404, {}, ""}, 0);
        return waiting::send_all(fd, out);
    }
    // The prefix's last slash stays as the path's first: with secret "ab", "/ab/x.mp4?t=1" becomes
    // "/x.mp4?t=1", then "/x.mp4".
    request.path = target.substr(prefix.size() - 1);
    if (size_t q = request.path.find('?'); q != std::string::npos) request.path.resize(q);
    bool head_only = request.method == "HEAD";
    // Routes are asked as for a GET, so a HEAD gets the same status and length; the body is held
    // back below.
    request.method = "GET";
    auto asked = header(request.headers, "range");
    SchemeResponse response = ask(bridge, request);
    auto piece = piece_of(response);
    // Routes answer large files in pieces. The webview's media player reads one answer to its
    // end and never asks for the rest, so an answer to an open-ended request is made whole
    // here from as many pieces as it takes.
    bool open_ended = !asked || asked->ends_with("-");
    // Sent as it came: an answer that is no piece (200, 404, 416), a range with a stated end, or a
    // piece that already reaches the file's end.
    if (!piece || !open_ended || piece->end + 1 >= piece->size) {
        std::string out = head_of(response, response.body.size());
        if (head_only) return waiting::send_all(fd, out);
        return waiting::send_all(fd, out) && write_body(fd, response);
    }
    // From the piece's start to the file's end: "bytes=1000-" answered with 1000-1999/5000 gives
    // 4000, and the range becomes "bytes 1000-4999/5000".
    uint64_t length = piece->size - piece->start;
    if (asked) {
        set_header(response.headers, "Content-Range", "bytes " + std::to_string(piece->start) + "-" +
                                                          std::to_string(piece->size - 1) + "/" + std::to_string(piece->size));
    } else {
        // The player sent no Range, so it gets a plain full answer rather than a partial one.
        response.status = 200;
        std::erase_if(response.headers, [](const auto& h) { return lower(h.first) == "content-range"; });
    }
    // This promises the full length before the later pieces are fetched; a failure after it can be
    // shown just by ending the connection.
    std::string out = head_of(response, length);
    if (!waiting::send_all(fd, out)) return false;
    if (head_only) return true;
    if (!write_body(fd, response)) return false;
    // The first byte not yet sent. With 0-999 of 2500 sent, the loop asks for "bytes=1000-", and
    // so on. It moves forward each round, because piece_of refuses an end before its start.
    uint64_t next = piece->end + 1;
    while (next < piece->size) {
        SchemeRequest more = request;
        set_header(more.headers, "Range", "bytes=" + std::to_string(next) + "-");
        SchemeResponse part = ask(bridge, more);
        auto p = piece_of(part);
        // A piece that doesn't follow on would corrupt the body: end the connection short.
        if (!p || p->start != next || p->size != piece->size) return false;
        if (!waiting::send_all(fd, part.body)) return false;
        next = p->end + 1;
    }
    return true;
}

void serve(MediaBridge& bridge, waiting::Connection& connection) {
    const int fd = connection.fd;
    std::string buffer;
    for (;;) {
        // A new request: its head's clock starts with its first byte, which may already be here.
        waiting::wait(connection, !buffer.empty());
        auto head = read_head(connection, buffer);
        if (!head) break;
        waiting::busy(connection);
        SchemeRequest request;
        size_t line_end = head->find("\r\n");
        std::string line = head->substr(0, line_end);
        size_t sp1 = line.find(' ');
        // Without a first space sp1 + 1 wraps to 0 and this search fails too; both are tested
        // before substr uses them.
        size_t sp2 = line.find(' ', sp1 + 1);
        if (sp1 == std::string::npos || sp2 == std::string::npos) break;
        request.method = line.substr(0, sp1);
        std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        // The head was cut before its closing blank line, so the last field has no line end, and a
        // head without fields skips the loop.
        size_t pos = line_end == std::string::npos ? head->size() : line_end + 2;
        while (pos < head->size()) {
            size_t next = head->find("\r\n", pos);
            if (next == std::string::npos) next = head->size();
            std::string field = head->substr(pos, next - pos);
            size_t colon = field.find(':');
            if (colon != std::string::npos)
                request.headers.emplace_back(trim(field.substr(0, colon)), trim(field.substr(colon + 1)));
            pos = next + 2;
        }
        // Read before the request is moved away below. The last request is still answered before
        // the loop ends.
        bool last = lower(header(request.headers, "connection").value_or("")) == "close";
        if (!answer_one(bridge, fd, std::move(request), target) || last) break;
    }
}

std::string random_secret() {
    std::random_device device;
    std::string s;
    const char* hex = "0123456789abcdef";
    // 32 hex digits of 4 bits each: 128 bits.
    for (int i = 0; i < 32; ++i) s += hex[device() % 16];
    return s;
}

}  // namespace

// The result is never null. If a socket call fails, the bridge comes back with an empty base and
// no thread, and stop_bridge still works on it.
std::shared_ptr<MediaBridge> start_bridge(std::function<void(SchemeRequest, Responder)> answer) {
    auto bridge = std::make_shared<MediaBridge>();
    bridge->answer = std::move(answer);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return bridge;
    sockaddr_in address{};
    // sin_port stays 0, so the system picks a free port; getsockname then reads it back for the
    // base URL.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return bridge;
    }
    bridge->listener = fd;
    bridge->secret = random_secret();
    bridge->base = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/" + bridge->secret;
    // Held weakly, so the accepting thread doesn't keep the bridge alive; the room is captured on
    // its own because the loop needs it regardless. The callback's lock keeps the bridge alive
    // while its connection is served.
    bridge->accepting = std::thread([weak = std::weak_ptr<MediaBridge>(bridge), fd, room = bridge->room] {
        waiting::accept_loop(fd, room, [weak](waiting::Connection& connection) {
            if (auto bridge = weak.lock()) serve(*bridge, connection);
        });
    });
    return bridge;
}

std::string bridge_base(const MediaBridge& bridge) { return bridge.base; }

void stop_bridge(MediaBridge& bridge) {
    {
        std::lock_guard lock(bridge.m);
        // Later calls, the destructor's among them, return here, even if the first is still
        // joining.
        if (bridge.stopping) return;
        bridge.stopping = true;
    }
    waiting::stop(*bridge.room);
    // Shutting down wakes a blocked accept so the thread can be joined. The descriptor is closed
    // after the join, or its number could be reused while the loop still holds it.
    if (bridge.listener >= 0) ::shutdown(bridge.listener, SHUT_RDWR);
    if (bridge.accepting.joinable()) bridge.accepting.join();
    if (bridge.listener >= 0) ::close(bridge.listener);
    bridge.listener = -1;
}

}  // namespace ui::host
