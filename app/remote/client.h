#pragma once
// The tool server's end of the remote control: it finds the running application through the
// single-instance files, starts it when nothing answers, sends one request line and reads one
// answer line.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/shell/loopback.h"
#include "desktop_kit/mcp/mcp.h"

namespace quillora::remote {

using desktop_kit::mcp::Answer;
using desktop_kit::mcp::Json;

// A stale port may belong to anything by now: an answer line is never read past this.
inline constexpr size_t max_answer = 1024 * 1024;

// How long the first look waits for the listener's proof before asking whether a window runs.
inline constexpr std::chrono::milliseconds first_proof_wait{2000};
// How long a window that was started, or that runs but was slow to prove itself, is waited for.
inline constexpr std::chrono::seconds open_wait{20};
// The failure when a window runs but nothing on its port proved to be it within `open_wait`.
inline constexpr std::string_view busy_text =
    "Quillora didn't answer: it is running, but nothing on its port proved to be Quillora in time.";

// The running application's listener, proven to hold the token, and the token; none when the
// files can't be read, nothing accepts the connection within 2 s or no proof came within `wait`.
std::optional<std::pair<loopback::Socket, std::string>> connect(const std::filesystem::path& data_dir,
                                                                std::chrono::milliseconds wait = first_proof_wait);

// Asks the running application, starting it when none answers, and waits `timeout` plus 10 s
// for the answer line. Blocks the calling thread.
Answer ask(std::string_view op, const Json& args, std::string_view client, std::chrono::seconds timeout);

// "Claude", "Codex" or "MCP", from the client text.
std::string client_label(std::string_view client);

// The request line without its line feed: {"args","client","op","token"}, compact.
std::string request_line(std::string_view op, const Json& args, std::string_view client, std::string_view token);

// The answer line read: the "ok" member's value, or the text of a string "error".
Answer read_answer(std::string_view line);

// The commands that start the application, tried in order until one starts: without a display
// in our environment (assistants often pass none), the user's service manager first, which
// has the desktop's.
std::vector<std::vector<std::string>> start_commands(const std::filesystem::path& executable, bool has_display);

}  // namespace quillora::remote
