#pragma once
// The library's web requests. They own no network code: each builds the user agent from the
// application record and a purpose word and hands one Request to the application's transport.
// They block the calling thread; callers run them on their own threads or tasks.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace desktop_kit::app { struct App; }

namespace desktop_kit::http {

enum class Method { Get, Post };

struct Request {
    Method method = Method::Get;
    std::string url;
    std::string user_agent;  // id "/" version " (" purpose ")"
    std::vector<std::pair<std::string, std::string>> headers;  // sent after the user agent, in order
    std::optional<std::string> body;                           // only for Post
    std::chrono::milliseconds timeout{0};                      // for the whole exchange
};

// Any answer the server gave, whatever its status.
struct Response {
    std::string body;
    uint16_t status = 0;
};

// Performs one request; none when there is no answer (no connection, a time-out, a body that
// is not text). Supplied by the application.
using Transport = std::function<std::optional<Response>(Request)>;

using Headers = std::vector<std::pair<std::string, std::string>>;

// None before the application record is set; the transport is then never called.
std::optional<Response> send(Method method, std::string url, std::string_view purpose, Headers headers,
                             std::optional<std::string> body, std::chrono::milliseconds timeout);
// `send` with Get, no headers, no body.
std::optional<Response> get(std::string url, std::string_view purpose, std::chrono::milliseconds timeout);
// The body of a 2xx answer; none for any other status or no answer.
std::optional<std::string> get_ok(std::string url, std::string_view purpose, std::chrono::milliseconds timeout);

// The same with the record given (none: not set).
std::optional<Response> send(const app::App* app, Method method, std::string url, std::string_view purpose,
                             Headers headers, std::optional<std::string> body, std::chrono::milliseconds timeout);
std::optional<Response> get(const app::App* app, std::string url, std::string_view purpose,
                            std::chrono::milliseconds timeout);
std::optional<std::string> get_ok(const app::App* app, std::string url, std::string_view purpose,
                                  std::chrono::milliseconds timeout);

}  // namespace desktop_kit::http
