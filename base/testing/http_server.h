#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: scripted answers, a log of every request as
// it arrived, optional delays, and optional TLS with a self-signed certificate made at start.
// Each connection carries one exchange and is closed after the answer.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

struct Received {
    std::string method;
    std::string target;  // as sent: path and query
    std::string head;    // the request line and header lines exactly as sent, without the blank line
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    std::string body;    // de-chunked when sent in chunks

    // The first header of that name (letter case ignored), or none.
    std::optional<std::string> header(std::string_view name) const;
    // The header names in order, letter case as sent.
    std::vector<std::string> header_names() const;
};

struct Answer {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Length and Connection
    std::chrono::milliseconds delay{0};  // waited before answering (cut short when the server stops)
    std::optional<std::string> raw;      // when set, these bytes are sent instead of a built answer
    // When set, the head goes at once and the body two bytes at a time with this pause between.
    std::chrono::milliseconds trickle{0};
};

using Handler = std::function<Answer(const Received&)>;

// Answers by target ("/v1/regions", "/a?b=c"); anything else gets 404 "not found".
Handler routes(std::map<std::string, Answer> by_target);
// A redirect answer to `location`.
Answer redirect(std::string location, int status = 302);

struct ServerState;

struct HttpServer {
    // Starts listening at once on a port the system chooses. Also sets NO_PROXY and no_proxy so
    // that a proxy configured on the machine never sees loopback requests.
    explicit HttpServer(Handler handler, bool tls = false);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    uint16_t port = 0;
    std::string certificate_pem;  // with TLS: the server's self-signed certificate

    // "http://127.0.0.1:PORT" or "https://…", without a trailing slash.
    std::string base() const;
    std::string url(std::string_view path) const { return base() + std::string(path); }
    // Every request received so far, oldest first.
    std::vector<Received> received() const;

private:
    std::unique_ptr<ServerState> state_;
};

// A port on 127.0.0.1 where nothing listens (bound, then released).
uint16_t closed_port();

}  // namespace test_support
