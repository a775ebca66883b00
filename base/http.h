#pragma once
// The application's one web client: every request, whoever makes it, goes through here, so
// TLS, proxies, redirects, limits and the body's cap are set up in one place. TLS is checked
// against the system's certificate store; proxies come from the usual environment variables
// (http_proxy, https_proxy, no_proxy).
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace base::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// How requests are made. The defaults: TLS checked against the system's certificates, redirects
// followed, error statuses as failures, no time limit, no user agent. Callers change their copy.
struct Config {
    bool follow_redirects = true;  // at most 10, to http and https only
    bool error_status_fails = true;  // an answer of 400 or above is a failure, not an answer
    std::chrono::milliseconds timeout{0};          // the whole exchange; 0: none
    std::chrono::milliseconds connect_timeout{0};  // 0: the client's own
    // A transfer slower than `low_speed_bytes` per second for `low_speed_time` fails; 0: never.
    long low_speed_bytes = 0;
    std::chrono::seconds low_speed_time{0};
    // Sent as the first header, "User-Agent", when set.
    std::optional<std::string> user_agent;
};

struct Agent {
    Config config;
};

struct Request {
    std::string method = "GET";
    std::string url;
    Headers headers;  // in order
    std::optional<std::string> body;
};

struct Head {
    int status = 0;
    Headers headers;  // of the final answer, names as sent
    // The first header of that name, letter case ignored.
    std::optional<std::string> header(std::string_view name) const;
};

// An answer taken as it arrives. `head` is called once, before the first piece of the body
// (or at the end of an empty one); `piece` with each piece of at most 64 KiB. A false from
// either, or a true from `stop` (asked with every piece and at least ten times a second while
// nothing arrives), ends the transfer with the error `stopped_text`.
struct Receiver {
    std::function<bool(const Head&)> head;
    std::function<bool(std::string_view)> piece;
    std::function<bool()> stop;
};

inline constexpr std::string_view stopped_text = "The transfer was stopped";

// One request, blocking. Errors are the client's own words, such as "Could not resolve host:
// a.example" or "SSL certificate problem: self-signed certificate".
Result<Head> perform(const Agent& agent, const Request& request, const Receiver& receiver);

struct Response {
    int status = 0;
    Headers headers;
    std::string body;
    std::optional<std::string> header(std::string_view name) const;
};

// The same with the body collected; a body over `max_body` bytes is an error.
Result<Response> send(const Agent& agent, const Request& request, size_t max_body = 16u << 20,
                      std::function<bool()> stop = {});

}  // namespace base::http
