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

#include "base/file_lock.h"
#include "app/shell/loopback.h"
#include "base/json_read.h"
#include "base/result.h"

namespace quillora::instance {

// Set by the listener when a "show" line arrives; the window's poll exchanges it with false.
inline std::atomic<bool> SHOW_REQUESTED{false};

// Answers one request that carried the right token: the value of the answer's "ok" member as
// compact JSON, or the text of its "error" member. It may block for long; only its own
// connection waits.
using Handler = std::function<base::Result<std::string>(const base::json::Value& request)>;

// A request line longer than this is refused: nobody may make the application hold an endless line.
inline constexpr size_t max_line = 64 * 1024;
// The whole line must arrive within this time, however slowly its bytes trickle in.
inline constexpr std::chrono::milliseconds line_limit{2000};
// Connections still waiting for their request line. A new one beyond this closes the one that
// has waited longest, so that slow or silent clients never keep a real request out.
inline constexpr size_t max_connections = 128;
// How long a second launch keeps trying to reach the instance that holds the lock: the holder
// writes its port file only after taking the lock, and a launch in that gap must not open a
// second window.
inline constexpr std::chrono::milliseconds hand_over_wait{2000};

struct Claimed {
    bool shown = false;                    // another instance was told to show itself: end now
    std::optional<base::file_lock::File> lock;   // held by this process; keep it open for the whole run
};

// Run once at start-up. Every failure leads to a normal launch: without the lock when another
// instance holds it, without a listener when the port can't be set up. A launch counts as
// handed over only when the listener answered its "show" with the holder's proof.
Claimed claim(const std::filesystem::path& data_dir, Handler handler);

// The holder's answer to "show": the SHA-256 of its token in hex. Whoever can read the token
// file can check it, and nobody learns the token from it; a stranger listening on a port left
// in a stale port file can't give it.
std::string holder_proof(std::string_view token);

// The holder's answer to "prove {challenge}", sent by the tool server before its token: the
// SHA-256 of the challenge, a colon and the token, in hex. Bound to a fresh challenge, it can't
// be replayed by a stranger who once heard an answer, and it shows no window.
std::string challenge_proof(std::string_view token, std::string_view challenge);

// "instance.port" as written: white space around it, one optional "+", then decimal digits.
std::optional<uint16_t> parse_port(std::string_view text);

// The listener thread's body: accepts connections for ever, each served on a thread of its own.
void listen(loopback::Socket listener, std::string token, Handler handler);

// One connection: reads one line and writes at most one answer line ("show" is answered with
// the holder's proof). A first line "prove {challenge}" is answered with `challenge_proof`, and
// the request line then follows on the same connection, within the same limit. `on_request` is
// called once the request line is whole.
void serve(const loopback::Socket& connection, const std::string& token, const Handler& handler,
           std::chrono::milliseconds limit = line_limit, const std::function<void()>& on_request = nullptr);

// The answer to one received line (valid UTF-8, line feed included or not), without its line
// feed; none for "show" and for requests that get no answer.
std::optional<std::string> answer(std::string_view line, std::string_view token, const Handler& handler);

}  // namespace quillora::instance
