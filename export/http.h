#pragma once
// How the application's web requests are made, and how their failures are worded for people.
// Every request trusts the system's certificate store, so a company proxy that inspects
// connections works once its root certificate is installed on the computer.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace quillora_export::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The client's defaults with TLS checked against the system's certificates. Callers change
// their copy: no redirects for one request, error statuses as answers, time-outs.
struct Config {
    bool follow_redirects = true;  // at most 10, to http and https only
    bool error_status_fails = true;  // an answer of 400 or above is a failure, not an answer
    std::chrono::milliseconds timeout{0};          // the whole exchange; 0: none
    std::chrono::milliseconds connect_timeout{0};  // 0: the client's own
    // A transfer slower than `low_speed_bytes` per second for `low_speed_time` fails; 0: never.
    long low_speed_bytes = 0;
    std::chrono::seconds low_speed_time{0};
};

// The shared configuration: no time-out, no user agent, no header of its own.
Config config();

struct Agent {
    Config config;
};
Agent agent();
Agent agent(Config config);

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
base::Result<Head> perform(const Agent& agent, const Request& request, const Receiver& receiver);

struct Response {
    int status = 0;
    Headers headers;
    std::string body;
    std::optional<std::string> header(std::string_view name) const;
};

// The same with the body collected; a body over `max_body` bytes is an error.
base::Result<Response> send(const Agent& agent, const Request& request, size_t max_body = 16u << 20,
                            std::function<bool()> stop = {});

inline constexpr std::string_view untrusted_advice =
    "This computer doesn't trust the certificate the connection came with. On a company network, a proxy that "
    "inspects connections (such as Zscaler) is the usual cause: ask IT to install its root certificate in this "
    "computer's certificate store, then try again.";

// True when the error's words mention a certificate, in any letter case.
bool untrusted(const base::Error& error);
// The error's text, followed by ". " and the advice when it is untrusted.
std::string describe(const base::Error& error);

}  // namespace quillora_export::http
