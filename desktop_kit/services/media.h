#pragma once
// The take's files served to the webview: a small HTTP/1.1 server on the loopback interface
// that answers GET and HEAD with byte ranges, so video and audio elements can stream and seek,
// and answers for the webview's own scheme in pieces of at most 4 MiB. Files are named by
// unguessable random tokens; only files registered in the table are served.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/held_file.h"
#include "base/waiting_connections.h"

namespace desktop_kit::media {

struct Registered {
    std::filesystem::path path;
    // The file as it was registered, held open from then on: a recording replaced on disk since
    // (by its compacted copy) is still served as it was to the player reading it, rather than
    // another file's bytes at the same offsets. None for a file that couldn't be opened then,
    // which is opened by its path at each request.
    std::shared_ptr<const base::files::HeldFile> held;
};

struct Server {
    std::mutex m;
    std::map<std::string, Registered, std::less<>> files;  // token -> file
    uint16_t port = 0;
};

// The process's server, started at its first use; null when it couldn't start.
Server* server();

// Forgets every file registered before and registers `file`: its loopback URL
// "http://127.0.0.1:{port}/{token}.{ext}" ("mp4" when the file has no extension); none without a server.
std::optional<std::string> publish(const std::filesystem::path& file);
// Registers `file` beside the others ("bin" when it has no extension).
std::optional<std::string> share(const std::filesystem::path& file);
// Withdraws a loopback URL or in-app path.
void unpublish(std::string_view url);

// The last "/"-separated segment, cut at its first "." or "?".
std::string token_of(std::string_view url);
// "/media/" followed by the URL's last segment.
std::string in_app_path(std::string_view url);

// By the file's extension, letter case ignored; "video/mp4" for anything unknown.
std::string content_type(const std::filesystem::path& file);

// A Range header's value against a file's size: the inclusive byte range to send, the whole
// file without a header, none when it can't be satisfied.
std::optional<std::pair<uint64_t, uint64_t>> byte_range(std::optional<std::string_view> header, uint64_t size);

using Headers = std::vector<std::pair<std::string, std::string>>;
struct Request {
    std::string path;
    Headers headers;
};
struct Response {
    int status = 200;
    Headers headers;
    std::string body;
};

// At most this many bytes per in-app answer.
inline constexpr uint64_t in_app_piece = 4194304;

// The answer to one request of the webview's scheme: always 206 with at most 4 MiB.
Response in_app_response(const Request& request);

// What one request may take before its connection is closed.
struct Limits {
    size_t line = 8192;       // bytes of the request line or of one header line
    size_t headers = 100;     // header lines of one request
};

// Serves one accepted loopback connection until it ends, under `media_rules` of its room; its
// owner closes it.
void handle(base::waiting_connections::Connection& connection, const Limits& limits = {});

}  // namespace desktop_kit::media
