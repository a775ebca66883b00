/*
 * Serves registered files over HTTP on the loopback address, and to in-app requests without a
 * socket. Registering a file stores it in a map under a random token, which the returned URL
 * carries; both ways in find the token there, get a descriptor through Fd, and settle the bytes
 * with byte_range. The first call that needs the server starts it, with one detached thread
 * accepting connections and handle answering the requests of each. The map is touched only under
 * the server's mutex.
 */
#include "desktop_kit/services/media.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <mutex>
#include <thread>
#include <utility>

#include "base/media_pacing.h"
#include "base/system_random.h"
#include "base/waiting_connections.h"
#include "desktop_kit/foundation/utf8.h"

namespace desktop_kit::media {

namespace waiting = base::waiting_connections;

namespace {

constexpr std::string_view blanks = " \t\r\n\f\v";

std::string_view trim(std::string_view s) {
    const size_t a = s.find_first_not_of(blanks);
    if (a == std::string_view::npos) return {};
    return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// An optional "+" and digits only, fitting 64 bits.
std::optional<uint64_t> decimal(std::string_view s) {
    // from_chars takes no plus sign, so one is dropped here; a second one still fails. The end
    // check below refuses "12a", and a number past 64 bits sets ec.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// Sixteen random bytes become 32 hex digits, high half first: 0xa7 gives "a7". Without random
// bytes there is no token, and the file isn't registered.
std::optional<std::string> new_token() {
    std::array<std::byte, 16> bytes;
    if (!base::system_random::fill(bytes)) return std::nullopt;
    static const char hex[] = "0123456789abcdef";
    std::string token;
    for (std::byte b : bytes) {
        token += hex[std::to_integer<unsigned>(b) >> 4];
        token += hex[std::to_integer<unsigned>(b) & 15];
    }
    return token;
}

std::optional<std::string> add(const std::filesystem::path& file, const char* default_ext, bool forget_others) {
    Server* s = server();
    if (!s) return std::nullopt;
    auto token = new_token();
    if (!token) return std::nullopt;
    std::string ext = file.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    if (ext.empty() || !utf8::valid(ext)) ext = default_ext;
    // Opened before the lock is taken, so slow storage doesn't hold up other requests. This may
    // yield nothing; Fd then tries again at each request.
    auto held = base::files::hold(file);
    {
        std::lock_guard lock(s->m);
        // Forgets shared files too, not just the one published before.
        if (forget_others) s->files.clear();
        s->files[*token] = Registered{file, std::move(held)};
    }
    return "http://127.0.0.1:" + std::to_string(s->port) + "/" + *token + "." + ext;
}

// Hands out a copy, so a request keeps its hold on the file after the lock is gone and even when
// unpublish drops the entry meanwhile.
std::optional<Registered> lookup(std::string_view token) {
    Server* s = server();
    if (!s || token.empty()) return std::nullopt;
    std::lock_guard lock(s->m);
    auto it = s->files.find(token);
    if (it == s->files.end()) return std::nullopt;
    return it->second;
}

// The file a request reads: the one held since its registration, else held from now (only a
// regular file: a pipe or a device put under a shared name would hold the connection's thread
// for ever, or never end). A file taken away (a take moved to the Trash) is served no more; one
// replaced, as it was. Reads give their offsets (pread, sendfile), so requests share it.
struct Fd {
    // Borrowed from held, which keeps it open; it is not closed here. -1 means there is nothing to
    // serve.
    int fd = -1;
    std::shared_ptr<const base::files::HeldFile> held;
    explicit Fd(const Registered& r) {
        struct stat st {};
        if (!r.held) held = base::files::hold(r.path);
        else if (::stat(r.path.c_str(), &st) == 0) held = r.held;
        if (held) fd = held->fd;
    }
};

// sendfile has no MSG_NOSIGNAL: a client that leaves mid-body would end the process with
// SIGPIPE. Held back on this thread, it only makes the copy fail; what is pending is taken
// before the thread's mask is restored.
struct NoBrokenPipe {
    sigset_t pipe{}, old{};
    NoBrokenPipe() {
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, &old);
    }
    ~NoBrokenPipe() {
        // A zero wait only polls: a pending SIGPIPE is taken until none is left. Restoring the
        // mask first would deliver it.
        const timespec now{0, 0};
        while (sigtimedwait(&pipe, nullptr, &now) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
};

void accept_forever(int listener) {
    pthread_setname_np(pthread_self(), "media-server");
    waiting::accept_loop(listener, waiting::make_room(waiting::media_rules), [](waiting::Connection& c) { handle(c); });
}

Server* start() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one; getsockname reads back which, for the URLs.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return nullptr;
    }
    auto* s = new Server;  // lives as long as the process
    s->port = ntohs(addr.sin_port);
    try {
        // The socket already listens, so a client that connects before the thread runs waits in
        // the queue.
        std::thread(accept_forever, fd).detach();
    } catch (...) {
        ::close(fd);
        delete s;
        return nullptr;
    }
    return s;
}

// Reads lines from a connection, each at most `limit` bytes; the connection's room keeps the
// deadlines of a request's head.
struct Reader {
    waiting::Connection& connection;
    // Bytes past the returned line stay here for the next call, so a request sent right behind
    // another isn't lost.
    std::string buffer;
    enum class Got { Line, End, Refused };

    Got line(std::string& out, size_t limit) {
        for (;;) {
            const size_t lf = buffer.find('\n');
            if (lf != std::string::npos) {
                // The limit leaves out the line feed: with a limit of 10, a line feed at position
                // 10 passes and one at 11 is refused. The second check stops a line that has no
                // end yet, so the buffer can't grow without bound.
                if (lf > limit) return Got::Refused;
                out.assign(buffer, 0, lf);
                buffer.erase(0, lf + 1);
                return Got::Line;
            }
            if (buffer.size() > limit) return Got::Refused;
            char chunk[4096];
            const auto n = waiting::read(connection, chunk);
            if (!n) return Got::Refused;
            if (*n == 0 && !buffer.empty()) {
                // The last line without its line feed.
                out = std::move(buffer);
                buffer.clear();
                return Got::Line;
            }
            if (*n == 0) return Got::End;
            buffer.append(chunk, *n);
        }
    }
};

bool copy_range(int out, int file, uint64_t start, uint64_t count) {
    // sendfile moves this offset and leaves the descriptor's own position alone, which lets
    // several connections read one file at once. It may send less than asked, hence the loop.
    off_t at = static_cast<off_t>(start);
    while (count > 0) {
        const ssize_t n = ::sendfile(out, file, &at, static_cast<size_t>(std::min<uint64_t>(count, 1u << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // an error, or the file ended early
        count -= static_cast<uint64_t>(n);
    }
    return true;
}

constexpr std::string_view not_found = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

// The token of a request target: only the origin form of one segment, "/{token}.{ext}".
std::string target_token(std::string_view target) {
    // "/ab12.mp4" gives "ab12"; "/media/ab12.mp4" and a target with scheme and host give an empty
    // token, which lookup turns down.
    if (target.size() < 2 || target.front() != '/' || target.find('/', 1) != std::string_view::npos) return {};
    return token_of(target);
}

}  // namespace

Server* server() {
    // Started once, even when several threads ask together. A failed start is kept as well: later
    // calls get null without another try.
    static Server* const s = start();
    return s;
}

std::optional<std::string> publish(const std::filesystem::path& file) { return add(file, "mp4", true); }
std::optional<std::string> share(const std::filesystem::path& file) { return add(file, "bin", false); }

// Requests already under way can finish, as they hold the file themselves.
void unpublish(std::string_view url) {
    Server* s = server();
    if (!s) return;
    const std::string token = token_of(url);
    std::lock_guard lock(s->m);
    if (auto it = s->files.find(token); it != s->files.end()) s->files.erase(it);
}

// Takes the last segment up to its first dot or question mark: "/media/ab12.mp4?x=1" gives "ab12".
std::string token_of(std::string_view url) {
    const size_t slash = url.rfind('/');
    std::string_view segment = slash == std::string_view::npos ? url : url.substr(slash + 1);
    return std::string(segment.substr(0, segment.find_first_of(".?")));
}

std::string in_app_path(std::string_view url) {
    const size_t slash = url.rfind('/');
    return "/media/" + std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

// Goes by the extension alone, in any letter case; an unknown or missing one counts as MP4 video.
std::string content_type(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    for (char& c : ext) c = lower(c);
    if (ext == "mov") return "video/quicktime";
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "mp3") return "audio/mpeg";
    if (ext == "m4a" || ext == "aac") return "audio/mp4";
    if (ext == "wav") return "audio/wav";
    if (ext == "ogg") return "audio/ogg";
    if (ext == "flac") return "audio/flac";
    return "video/mp4";
}

// Gives the first and last byte, both included, or none for a range that can't be met. For a size
// of 1000, "bytes=200-" gives 200 to 999, "bytes=-200" 800 to 999 and "bytes=0-4999" 0 to 999,
// while "bytes=1000-" gives none. Of a list only the first range counts.
std::optional<std::pair<uint64_t, uint64_t>> byte_range(std::optional<std::string_view> header, uint64_t size) {
    // An empty file has no last byte, and size - 1 would wrap round.
    if (size == 0) return std::nullopt;
    if (!header) return std::pair<uint64_t, uint64_t>{0, size - 1};
    std::string_view v = trim(*header);
    if (!v.starts_with("bytes=")) return std::nullopt;
    v.remove_prefix(6);
    v = trim(v.substr(0, v.find(',')));
    const size_t dash = v.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view first = trim(v.substr(0, dash)), second = trim(v.substr(dash + 1));
    if (first.empty()) {
        auto n = decimal(second);
        if (!n || *n == 0) return std::nullopt;
        return std::pair<uint64_t, uint64_t>{*n >= size ? 0 : size - *n, size - 1};
    }
    auto start = decimal(first);
    if (!start) return std::nullopt;
    uint64_t end = size - 1;
    if (!second.empty()) {
        auto e = decimal(second);
        if (!e) return std::nullopt;
        end = std::min(*e, size - 1);
    }
    if (*start >= size || end < *start) return std::nullopt;
    return std::pair{*start, end};
}

// Answers with at most in_app_piece bytes at a time, as 206 even without a Range header;
// Content-Range tells the caller the full size, so it can ask for the rest. Anything thrown, such
// as a failed allocation, becomes a 500.
Response in_app_response(const Request& request) {
    try {
        auto path = lookup(token_of(request.path));
        if (!path) return {404, {}, {}};
        Fd file(*path);
        if (file.fd < 0) return {404, {}, {}};
        struct stat st {};
        if (::fstat(file.fd, &st) != 0) return {500, {}, {}};
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        std::optional<std::string_view> header;
        for (const auto& [name, value] : request.headers) {
            if (!equal_ignoring_case(name, "range")) continue;
            // A value with other characters counts as no header at all, and so asks from the first
            // byte. With several Range headers the last one decides.
            const bool visible = std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
            header = visible ? std::optional<std::string_view>(value) : std::nullopt;
        }
        auto range = byte_range(header, size);
        if (!range) return {416, {{"Content-Range", "bytes */" + std::to_string(size)}}, {}};
        const uint64_t start = range->first, end = std::min(range->second, start + in_app_piece - 1);
        std::string body(static_cast<size_t>(end - start + 1), '\0');
        size_t done = 0;
        while (done < body.size()) {
            const ssize_t n = ::pread(file.fd, body.data() + done, body.size() - done, static_cast<off_t>(start + done));
            if (n < 0 && errno == EINTR) continue;
            // Zero means the file has shrunk since fstat; failing is better than sending the
            // unread rest as zeros.
            if (n <= 0) return {500, {}, {}};
            done += static_cast<size_t>(n);
        }
        Headers headers{
            {"Content-Type", content_type(path->path)},
            {"Accept-Ranges", "bytes"},
            {"Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + std::to_string(size)},
            {"Content-Length", std::to_string(body.size())},
        };
        return {206, std::move(headers), std::move(body)};
    } catch (...) {
        return {500, {}, {}};
    }
}

// Answers requests one after another on the same connection; a return stops the loop for good.
// Each answer states its length, since that is how the client finds where the next one starts.
void handle(waiting::Connection& connection, const Limits& limits) {
    NoBrokenPipe quiet;
    const int fd = connection.fd;
    // A head and its body go out as two writes; waiting for the first's acknowledgement would
    // hold every answer back by the client's delayed acknowledgement.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Reader reader{connection, {}};
    std::string line, header_line;
    for (;;) {
        // A new request: its head's clock starts with its first byte, which may already be here.
        waiting::wait(connection, !reader.buffer.empty());
        if (reader.line(line, limits.line) != Reader::Got::Line || !utf8::valid(line)) return;
        std::optional<std::string> range;
        size_t count = 0;
        for (;;) {
            const auto got = reader.line(header_line, limits.line);
            // The client may close its sending side right after the head; the request is still
            // answered.
            if (got == Reader::Got::End) break;
            if (got == Reader::Got::Refused || ++count > limits.headers || !utf8::valid(header_line)) return;
            const std::string_view h = trim(header_line);
            if (h.empty()) break;
            const size_t colon = h.find(':');
            if (colon == std::string_view::npos) continue;
            if (equal_ignoring_case(trim(h.substr(0, colon)), "range")) range = std::string(trim(h.substr(colon + 1)));
        }
        waiting::busy(connection);
        // These views point into line, which stays untouched until the next request is read.
        const std::string_view l = trim(line);
        const std::string_view method = l.substr(0, l.find_first_of(blanks));
        std::string_view rest = trim(l.substr(method.size()));
        const std::string_view target = rest.substr(0, rest.find_first_of(blanks));
        // A body of another method would be read as the next request: answer and close.
        if (method != "GET" && method != "HEAD") {
            waiting::send_all(fd, not_found);
            return;
        }
        auto path = lookup(target_token(target));
        if (!path) {
            if (!waiting::send_all(fd, not_found)) return;
            continue;
        }
        Fd file(*path);
        if (file.fd < 0) {
            if (!waiting::send_all(fd, not_found)) return;
            continue;
        }
        struct stat st {};
        if (::fstat(file.fd, &st) != 0) return;
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        auto r = byte_range(range ? std::optional<std::string_view>(*range) : std::nullopt, size);
        if (!r) {
            if (!waiting::send_all(fd, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(size) +
                                  "\r\nContent-Length: 0\r\n\r\n"))
                return;
            continue;
        }
        const uint64_t length = r->second - r->first + 1;
        // 206 goes out only when a Range header came; without one byte_range gave the whole file.
        std::string status = range ? "206 Partial Content\r\nContent-Range: bytes " + std::to_string(r->first) + "-" +
                                         std::to_string(r->second) + "/" + std::to_string(size)
                                   : std::string("200 OK");
        const std::string type = content_type(path->path);
        const std::string head = "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                                 "\r\nAccept-Ranges: bytes\r\nContent-Length: " + std::to_string(length) +
                                 "\r\nCache-Control: no-store\r\n\r\n";
        if (!waiting::send_all(fd, head)) return;
        // HEAD gets the same head, with the length a GET would send, and no body.
        if (method != "GET") continue;
        // A short copy (the file shrank) leaves the client counting bytes that never come.
        using namespace base::media_pacing;
        // Paced types longer than first_part go out in two parts with a pause between, under the
        // one Content-Length already sent; everything else goes in a single copy.
        const uint64_t first = paced(type) ? std::min(length, first_part) : length;
        if (!copy_range(fd, file.fd, r->first, first)) return;
        if (first < length) {
            std::this_thread::sleep_for(after_first_part);
            if (!copy_range(fd, file.fd, r->first + first, length - first)) return;
        }
    }
}

}  // namespace desktop_kit::media
