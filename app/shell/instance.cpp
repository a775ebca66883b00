#include "app/shell/instance.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/shell/remote_token.h"
#include "base/files.h"
#include "base/json_write.h"
#include "base/sha256.h"
#include "base/text.h"
#include "base/thread_name.h"
#include "desktop_kit/utf8.h"

namespace quillora::instance {
namespace fs = std::filesystem;

namespace {

// Takes as long for a wrong token as for a right one, so the answer's timing can't lead a
// guesser towards the token a byte at a time.
bool same_token(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string error_line(std::string_view text) {
    base::json::Writer w(false);
    w.begin_object();
    w.key("error");
    w.string(text);
    w.end_object();
    return std::move(w.out);
}

// The bytes up to and including the first line feed, or to the end of the stream; none on a
// read error, past the deadline or past max_line.
std::optional<std::string> read_line(const loopback::Socket& connection, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    std::array<char, 8192> buf;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto n = loopback::read(connection, buf, left);
        if (!n) return std::nullopt;
        if (*n == 0) return line;
        std::string_view got(buf.data(), *n);
        size_t feed = got.find('\n');
        line.append(got.substr(0, feed == std::string_view::npos ? got.size() : feed + 1));
        if (line.size() > max_line) return std::nullopt;
        if (feed != std::string_view::npos) return line;
    }
}

// One attempt to hand over to the holder: the port file's listener must answer "show" with the
// proof of the token the holder wrote. The port file is read first: the holder writes its token
// before its port, so a new port comes with a new token.
bool hand_over(const fs::path& data_dir, std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    auto text = base::files::read(data_dir / "instance.port", 64);
    if (!text) return false;
    auto port = parse_port(*text);
    if (!port) return false;
    auto left = [&] { return std::max(duration_cast<milliseconds>(deadline - steady_clock::now()), milliseconds(200)); };
    auto connection = loopback::connect(*port, std::min(left(), milliseconds(2000)));
    if (!connection) return false;
    if (!loopback::write(*connection, "show\n")) return false;
    auto reply = read_line(*connection, left());
    if (!reply) return false;
    auto token = base::files::read(data_dir / "instance.token", 64);
    return base::text::trim(*reply) == holder_proof(token ? base::text::trim(*token) : std::string_view());
}

}  // namespace

std::optional<uint16_t> parse_port(std::string_view text) {
    text = base::text::trim(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    uint16_t port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return port;
}

std::optional<std::string> answer(std::string_view line, std::string_view token, const Handler& handler) {
    const std::string_view trimmed = base::text::trim(line);
    if (trimmed == "show") {
        SHOW_REQUESTED.store(true);
        return std::nullopt;
    }
    if (token.empty()) return std::nullopt;
    auto request = base::json::parse(trimmed);
    if (!request) return error_line("not JSON");
    const base::json::Value* given = request->kind == base::json::Kind::Object ? request->find("token") : nullptr;
    if (!given || given->kind != base::json::Kind::String || !same_token(given->text, token))
        return error_line("not allowed");
    auto result = handler ? handler(*request) : base::Result<std::string>(base::fail("not available"));
    if (!result) return error_line(result.error().text);
    base::json::Writer w(false);
    w.begin_object();
    w.key("ok");
    w.raw(*result);
    w.end_object();
    return std::move(w.out);
}

std::string holder_proof(std::string_view token) { return base::sha256::hex(token); }

std::string challenge_proof(std::string_view token, std::string_view challenge) {
    return base::sha256::hex(std::string(challenge) + ":" + std::string(token));
}

void serve(const loopback::Socket& connection, const std::string& token, const Handler& handler,
           std::chrono::milliseconds limit, const std::function<void()>& on_request) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto line = read_line(connection, limit);
    if (!line || !desktop_kit::utf8::valid(*line)) return;
    if (std::string_view first = base::text::trim(*line); first.starts_with("prove ")) {
        const std::string_view challenge = base::text::trim(first.substr(6));
        if (challenge.empty() || challenge.size() > 128) return;
        if (!loopback::write(connection, challenge_proof(token, challenge) + "\n")) return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        line = read_line(connection, left);
        if (!line || !desktop_kit::utf8::valid(*line)) return;
    }
    if (on_request) on_request();
    auto reply = answer(*line, token, handler);
    // The launch that asked must know it reached this instance and not a stranger.
    if (!reply && base::text::trim(*line) == "show") reply = holder_proof(token);
    if (!reply) return;
    *reply += '\n';
    (void)loopback::write(connection, *reply);  // the asker may have gone; nothing to do then
}

namespace {

// Connections waiting for their request line, longest waiting first. Entries change only under
// the lock, and a connection leaves the list before its socket closes, so a shut-down never
// reaches a descriptor used again by someone else.
struct Waiting {
    struct Entry {
        const loopback::Socket* socket;
        bool* listed;  // the connection's own flag, cleared when it leaves the list
    };
    std::mutex m;
    std::list<Entry> entries;

    // Lists a connection until `unlist`; its flag must outlive that.
    std::list<Entry>::iterator list(const loopback::Socket& socket, bool& listed) {
        std::lock_guard lock(m);
        listed = true;
        return entries.insert(entries.end(), Entry{&socket, &listed});
    }
    void unlist(std::list<Entry>::iterator at, bool& listed) {
        std::lock_guard lock(m);
        if (listed) entries.erase(at);
        listed = false;
    }
    // With the list full, ends the connection that has waited longest.
    void make_room() {
        std::lock_guard lock(m);
        if (entries.size() < max_connections) return;
        loopback::shut_down(*entries.front().socket);
        *entries.front().listed = false;
        entries.pop_front();
    }
};

}  // namespace

void listen(loopback::Socket listener, std::string token, Handler handler) {
    base::thread_name::set("single-instance");
    auto waiting = std::make_shared<Waiting>();
    for (;;) {
        auto connection = loopback::accept(listener);
        if (!connection) {
            // Out of descriptors, say: wait a little rather than spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        waiting->make_room();
        try {
            std::thread([connection = std::move(*connection), token, handler, waiting] {
                bool listed = false;  // read and written only under the list's lock
                auto at = waiting->list(connection, listed);
                auto unlist = [&] { waiting->unlist(at, listed); };
                serve(connection, token, handler, line_limit, unlist);
                unlist();
            }).detach();
        } catch (const std::system_error&) {
            // No thread for this one: it is closed, and the next connection gets its chance.
        }
    }
}

Claimed claim(const fs::path& data_dir, Handler handler) {
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    auto lock = base::file_lock::open(data_dir / "instance.lock");
    if (!lock) return {};
    // While another process holds the lock, its port file may not be written yet or its
    // listener not answer yet; and when that process ends meanwhile, the lock is ours.
    const auto deadline = std::chrono::steady_clock::now() + hand_over_wait;
    while (!base::file_lock::try_lock(*lock)) {
        if (hand_over(data_dir, deadline)) return {true, std::nullopt};
        if (std::chrono::steady_clock::now() >= deadline) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    Claimed claimed{false, std::move(*lock)};
    auto listener = loopback::listen();
    if (!listener) return claimed;
    auto port = loopback::port_of(*listener);
    if (!port) return claimed;
    // The token goes first, so whoever finds the new port also finds the new token; the port
    // file is replaced whole, so no reader ever sees half a number.
    std::string token = remote::write_token(data_dir);
    if (!base::files::write_atomic(data_dir / "instance.port", std::to_string(*port))) return claimed;
    try {
        std::thread(&instance::listen, std::move(*listener), std::move(token), std::move(handler)).detach();
    } catch (const std::system_error&) {
        // Without a listener the window still opens; only a second launch can't reach it.
    }
    return claimed;
}

}  // namespace quillora::instance
