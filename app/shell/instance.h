#pragma once
// One windowed instance per data folder. The first holds an exclusive lock on "instance.lock"
// and listens on 127.0.0.1; a second launch tells it over that port to show its window and
// ends. The same listener carries the remote-control requests of the tool-server process: one
// JSON line each, carrying the secret token of "instance.token" that only the same user can read.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/shell/loopback.h"
#include "base/file_lock.h"
#include "base/json_read.h"
#include "base/result.h"
#include "base/waiting_connections.h"

namespace quillora::instance {

// Set by the listener when a "show" line arrives; the window's poll exchanges it with false.
inline std::atomic<bool> SHOW_REQUESTED{false};

// Answers one request that carried the right token: the value of the answer's "ok" member as
// compact JSON, or the text of its "error" member. It may block for long; only its own
// connection waits.
using Handler = std::function<base::Result<std::string>(const base::json::Value& request)>;

// A request line longer than this is refused: nobody may make the application hold an endless line.
inline constexpr size_t max_line = 64 * 1024;
// The listener's rule for connections still waiting for their lines: the first byte within
// 2 s, the whole exchange within 2 s of it, however slowly its bytes trickle in; beyond 128
// waiting, a new one closes the one that has waited longest, so that slow or silent clients
// never keep a real request out.
inline constexpr base::waiting_connections::Rules waiting_rules{
    .most_waiting = 128, .most_open = 256, .idle = std::chrono::seconds(2), .head = std::chrono::seconds(2)};
// How long a second launch keeps trying to reach the instance that holds the lock: the holder
// writes its port file only after taking the lock, and a launch in that gap must not open a
// second window.
inline constexpr std::chrono::milliseconds hand_over_wait{2000};

// "instance.port" as this process wrote it; removed when destroyed, unless it names another
// port by then. A window that has quit leaves no port for a stranger to take over.
struct PortFile {
    std::filesystem::path path;
    uint16_t port = 0;

    PortFile(std::filesystem::path path, uint16_t port) : path(std::move(path)), port(port) {}
    PortFile(PortFile&& other) noexcept : path(std::move(other.path)), port(other.port) { other.path.clear(); }
    PortFile& operator=(PortFile&& other) noexcept;
    ~PortFile();
};

struct Claimed {
    bool shown = false;                    // another instance was told to show itself: end now
    std::optional<base::file_lock::File> lock;   // held by this process; keep it open for the whole run
    // After `lock`, so it goes first: the port file is removed while the lock is still held.
    std::optional<PortFile> port_file;
};

// Run once at start-up. Every failure leads to a normal launch: without the lock when another
// instance holds it, without a listener when the port can't be set up. A launch counts as
// handed over only when the listener proved it holds the token before its "show".
Claimed claim(const std::filesystem::path& data_dir, Handler handler);

// Whether a running instance holds the lock of the data folder: no other process listens for
// this folder while it is free.
bool running(const std::filesystem::path& data_dir);

// The listener's answer to "prove {challenge}": HMAC-SHA-256 keyed by the token over the
// challenge and the listener's own port, in hex. Whoever can read the token file can check it,
// nobody learns the token from it, a fresh challenge makes it useless to replay, and a stranger
// on another port that passes the challenge on to the real listener hands back a proof for the
// wrong port.
std::string challenge_proof(std::string_view token, std::string_view challenge, uint16_t port);

// "instance.port" as written: white space around it, one optional "+", then decimal digits.
std::optional<uint16_t> parse_port(std::string_view text);

// A connection to the listener named by "instance.port" that proved it holds the token of
// "instance.token".
struct Proven {
    loopback::Socket socket;
    std::string token;
    uint16_t port = 0;
};

// Connects to the port of the port file and has the listener prove it holds the token, before
// anything else is sent. The proof is awaited up to `wait`, and only while the port file still
// names that port. The token and the port file are read again after the proof: a window writes
// its token before its port, so a proof from an older window fails. An empty token or proof
// proves nothing.
std::optional<Proven> reach(const std::filesystem::path& data_dir, std::chrono::milliseconds wait);

// The listener thread's body: accepts connections for ever, each served on a thread of its own
// under `waiting_rules`.
void listen(loopback::Socket listener, std::string token, Handler handler);

// One connection to the listener on `port`: reads one line and writes at most one answer line.
// A first line "prove {challenge}" is answered with `challenge_proof` (not at all without a
// token), and the request line then follows on the same connection. The connection is busy once its request line is whole.
void serve(base::waiting_connections::Connection& connection, std::string_view token, uint16_t port,
           const Handler& handler);

// The answer to one received line (valid UTF-8, line feed included or not), without its line
// feed; none for "show" and for requests that get no answer.
std::optional<std::string> answer(std::string_view line, std::string_view token, const Handler& handler);

}  // namespace quillora::instance
