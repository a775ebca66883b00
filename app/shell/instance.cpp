#include "app/shell/instance.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <system_error>
#include <thread>

#include "app/shell/remote_token.h"
#include "base/files.h"
#include "base/json_write.h"
#include "base/sha256.h"
#include "base/text.h"
#include "base/thread_name.h"
#include "desktop_kit/foundation/utf8.h"

namespace quillora::instance {
namespace fs = std::filesystem;
namespace waiting = base::waiting_connections;
using namespace std::chrono;

namespace {

// A proof is 64 hexadecimal digits: an answer line is never read past this.
constexpr size_t max_proof_line = 256;
// Between these looks at the port file while a proof is awaited.
constexpr milliseconds proof_look{250};

// Takes as long for a wrong token as for a right one, so the answer's timing can't lead a
// guesser towards the token a byte at a time. Nothing equals an empty value: a token that
// couldn't be made or read, or a proof whose computation failed, must not match an empty answer.
bool same_token(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty() || a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Lower-case hexadecimal digits only, so that challenge and port can't run into each other.
bool valid_challenge(std::string_view challenge) {
    return !challenge.empty() && challenge.size() <= 128 &&
           std::all_of(challenge.begin(), challenge.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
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
// read error, past the room's deadline or past max_line.
std::optional<std::string> read_line(waiting::Connection& connection) {
    std::string line;
    std::array<char, 8192> buf;
    for (;;) {
        auto n = waiting::read(connection, buf);
        if (!n) return std::nullopt;
        if (*n == 0) return line;
        std::string_view got(buf.data(), *n);
        size_t feed = got.find('\n');
        line.append(got.substr(0, feed == std::string_view::npos ? got.size() : feed + 1));
        if (line.size() > max_line) return std::nullopt;
        if (feed != std::string_view::npos) return line;
    }
}

std::optional<uint16_t> port_in_file(const fs::path& data_dir) {
    auto text = base::files::read(data_dir / "instance.port", 64);
    return text ? parse_port(*text) : std::nullopt;
}

// The listener's answer line to the challenge, awaited up to `wait` and only while the port file
// names `port`: a listener that doesn't answer is not given up on while it is still the one the
// port file names, and a stranger on an old port is left as soon as a new port is written.
std::optional<std::string> proof_line(const fs::path& data_dir, const loopback::Socket& socket, uint16_t port,
                                      milliseconds wait) {
    const auto deadline = steady_clock::now() + wait;
    std::string line;
    std::array<char, 256> buf;
    for (;;) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        if (!loopback::readable(socket, std::min(left, proof_look))) {
            if (port_in_file(data_dir) != port) return std::nullopt;
            continue;
        }
        auto n = loopback::read(socket, buf, left);
        if (!n) return std::nullopt;
        if (*n == 0) return line;
        std::string_view got(buf.data(), *n);
        const size_t feed = got.find('\n');
        line.append(got.substr(0, feed));
        if (line.size() > max_proof_line) return std::nullopt;
        if (feed != std::string_view::npos) return line;
    }
}

// One attempt to hand over to the holder: its listener proves it holds the token, then hears
// "show".
bool hand_over(const fs::path& data_dir, steady_clock::time_point deadline) {
    const auto left = std::max(duration_cast<milliseconds>(deadline - steady_clock::now()), milliseconds(200));
    auto proven = reach(data_dir, left);
    return proven && loopback::write(proven->socket, "show\n");
}

}  // namespace

namespace {
void remove_if_ours(const PortFile& file) {
    if (file.path.empty()) return;
    auto text = base::files::read(file.path, 64);
    if (!text || parse_port(*text) != file.port) return;
    std::error_code ec;
    fs::remove(file.path, ec);
}
}  // namespace

PortFile& PortFile::operator=(PortFile&& other) noexcept {
    if (this != &other) {
        remove_if_ours(*this);
        path = std::move(other.path);
        port = other.port;
        other.path.clear();
    }
    return *this;
}

PortFile::~PortFile() { remove_if_ours(*this); }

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

std::string challenge_proof(std::string_view token, std::string_view challenge, uint16_t port) {
    return base::sha256::hmac_hex(token, std::string(challenge) + ":" + std::to_string(port));
}

std::optional<Proven> reach(const fs::path& data_dir, milliseconds wait) {
    auto port = port_in_file(data_dir);
    if (!port) return std::nullopt;
    auto socket = loopback::connect(*port, std::min(wait, milliseconds(2000)));
    if (!socket) return std::nullopt;
    const std::string challenge = remote::random_hex();
    if (challenge.empty() || !loopback::write(*socket, "prove " + challenge + "\n")) return std::nullopt;
    auto proof = proof_line(data_dir, *socket, *port, wait);
    if (!proof) return std::nullopt;
    auto token_text = base::files::read(data_dir / "instance.token", 4096);
    if (!token_text) return std::nullopt;
    std::string token(base::text::trim(*token_text));
    // Anyone can key a proof with no token.
    if (token.empty()) return std::nullopt;
    if (!same_token(base::text::trim(*proof), challenge_proof(token, challenge, *port))) return std::nullopt;
    if (port_in_file(data_dir) != port) return std::nullopt;
    return Proven{std::move(*socket), std::move(token), *port};
}

void serve(waiting::Connection& connection, std::string_view token, uint16_t port, const Handler& handler) {
    auto line = read_line(connection);
    if (!line || !desktop_kit::utf8::valid(*line)) return;
    if (std::string_view first = base::text::trim(*line); first.starts_with("prove ")) {
        const std::string_view challenge = base::text::trim(first.substr(6));
        if (!valid_challenge(challenge) || token.empty()) return;
        const std::string proof = challenge_proof(token, challenge, port);
        if (proof.empty() || !loopback::write(connection.fd, proof + "\n")) return;
        line = read_line(connection);
        if (!line || !desktop_kit::utf8::valid(*line)) return;
    }
    waiting::busy(connection);
    auto reply = answer(*line, token, handler);
    if (!reply) return;
    *reply += '\n';
    (void)loopback::write(connection.fd, *reply);  // the asker may have gone; nothing to do then
}

void listen(loopback::Socket listener, std::string token, Handler handler) {
    base::thread_name::set("single-instance");
    auto port = loopback::port_of(listener);
    if (!port) return;
    waiting::accept_loop(listener.fd, waiting::make_room(waiting_rules),
                         [token = std::move(token), port = *port, handler = std::move(handler)](waiting::Connection& c) {
                             serve(c, token, port, handler);
                         });
}

bool running(const fs::path& data_dir) {
    auto lock = base::file_lock::open(data_dir / "instance.lock");
    // A shared lock is refused while the holder has its exclusive one, and goes with the handle.
    return lock && !base::file_lock::try_lock_shared(*lock);
}

Claimed claim(const fs::path& data_dir, Handler handler) {
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    auto lock = base::file_lock::open(data_dir / "instance.lock");
    if (!lock) return {};
    // While another process holds the lock, its port file may not be written yet or its
    // listener not answer yet; and when that process ends meanwhile, the lock is ours.
    const auto deadline = steady_clock::now() + hand_over_wait;
    while (!base::file_lock::try_lock(*lock)) {
        if (hand_over(data_dir, deadline)) return {true, std::nullopt, std::nullopt};
        if (steady_clock::now() >= deadline) return {};
        std::this_thread::sleep_for(milliseconds(50));
    }

    Claimed claimed{false, std::move(*lock), std::nullopt};
    auto listener = loopback::listen();
    if (!listener) return claimed;
    auto port = loopback::port_of(*listener);
    if (!port) return claimed;
    // The token goes first, so whoever finds the new port also finds the new token; the port
    // file is replaced whole, so no reader ever sees half a number.
    std::string token = remote::write_token(data_dir);
    if (!base::files::write_atomic(data_dir / "instance.port", std::to_string(*port))) return claimed;
    claimed.port_file.emplace(data_dir / "instance.port", *port);
    try {
        std::thread(&instance::listen, std::move(*listener), std::move(token), std::move(handler)).detach();
    } catch (const std::system_error&) {
        // Without a listener the window still opens; only a second launch can't reach it.
    }
    return claimed;
}

}  // namespace quillora::instance
