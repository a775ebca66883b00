#pragma once
// The tool server's frame: JSON-RPC 2.0, one message per line on standard input and output.
// It answers the protocol's own methods, serves the shared library's tools when asked to, and
// hands every other tool call to the application's handler. Objects are maps ordered by key,
// so every message and tool result goes out with its members in sorted order.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace desktop_kit::mcp {

using Json = nlohmann::json;

// What one tool call gives: a value, or an error text written for the assistant.
using Answer = base::Result<Json>;

// The application's tool handler: tool name and arguments.
using Handler = std::function<Answer(std::string_view name, const Json& arguments)>;

// The constant description of one tool server.
struct Server {
    std::string_view name;
    std::string_view version;
    std::string_view instructions;
    std::function<Json()> tools;  // the application's tool descriptions, an array
    bool library = false;         // also list and serve the shared library's tools
};

// One "tools/call" for the application's handler.
struct Call {
    Json id;                 // as received
    std::string name;        // "" when absent or not a string
    Json arguments;          // null when absent
    Json progress_token;     // carried, never used: no progress notifications are sent
};

// The outcome of one line: nothing, a message to write, or a call for the handler.
using Outcome = std::variant<std::monostate, Json, Call>;

inline constexpr std::string_view protocol_version = "2025-06-18";

// The line as one JSON value; none when it is not exactly one value, is nested deeper than
// 128 levels or holds text that is not UTF-8.
std::optional<Json> parse(std::string_view line);

Outcome read(const Server& server, std::string_view line);
Json answer(const Call& call, const Answer& result);

// The revision to announce for the client's "protocolVersion" (any JSON value).
std::string negotiate(const Json& requested);
// The "initialize" instructions: the application's text, joined to the library's when served.
std::string instructions(const Server& server);

Json result(Json id, Json value);
Json error(Json id, int64_t code, std::string message);

// The text of a tool result: the value without null members, as compact JSON.
std::string pretty(const Json& value);
Json without_nulls(const Json& value);

// One message as a compact line; text that is not UTF-8 is written with U+FFFD.
std::string line_of(const Json& message);
// Writes one message and flushes; a closed or failing output loses it silently.
void write(const Json& message, std::FILE* out = stdout);

// The read loop: one line at a time, each answered before the next is read, until the input
// ends, fails or holds a line that is not UTF-8. A tool that throws gets an error answer.
void serve(const Server& server, const Handler& handler, std::FILE* in, std::FILE* out);
// The same on standard input and output. Standard output is kept for protocol lines alone:
// anything else the process or its children write there goes to standard error.
void serve(const Server& server, const Handler& handler);

}  // namespace desktop_kit::mcp
