/*
 * Turns a page's request into a slice of a file: the handler takes the name and Range from the
 * request, notes the range in the shared log and leaves reading and responding to a new thread.
 * The log owns these threads and joins them when its last holder lets go. Its mutex guards both
 * lists, so a test reading the ranges while the window is open takes it too.
 */
#pragma once
// A "/media/" route for the window tests: serves files by name with byte ranges, answering from
// a thread of its own as the application's media server does, at most 4 MiB per answer.
#include "base/files.h"
#include "ui/scheme.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace window_test {

struct MediaLog {
    std::mutex m;
    std::vector<std::string> ranges;  // each request's Range header, "" without one
    std::vector<std::thread> threads;
    // A std::thread destroyed while still joinable ends the process.
    ~MediaLog() {
        for (auto& t : threads) t.join();
    }
};

// Header names match in any case; the length check keeps std::equal inside "range".
inline std::string range_of(const ui::SchemeRequest& r) {
    for (const auto& [name, value] : r.headers)
        if (name.size() == 5 && std::equal(name.begin(), name.end(), "range", [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            }))
            return value;
    return "";
}

inline ui::SchemeResponse serve_file(const std::filesystem::path& file, const std::string& range,
                                     uint64_t most = 4 * 1024 * 1024) {
    std::error_code ec;
    uint64_t size = std::filesystem::file_size(file, ec);
    if (ec) return {404, {}, ""};
    uint64_t start = 0, end = size - 1;
    if (!range.empty()) {
        if (std::sscanf(range.c_str(), "bytes=%lu-%lu", &start, &end) < 1 || start >= size)
            return {416, {{"Content-Range", "bytes */" + std::to_string(size)}}, ""};
        end = std::min(end, size - 1);
    }
    // end is inclusive, hence >=. For "bytes=1000000-" of a 10000000-byte file, sscanf leaves end
    // at 9999999; the difference, 8999999, passes the default limit, so end becomes 5194303 and
    // the body 4194304 bytes.
    if (end - start >= most) end = start + most - 1;
    std::string body(end - start + 1, '\0');
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(start));
    in.read(body.data(), static_cast<std::streamsize>(body.size()));
    return {206,
            {{"Content-Type", file.extension() == ".mp4" ? "video/mp4" : "application/octet-stream"},
             {"Accept-Ranges", "bytes"},
             {"Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + std::to_string(size)},
             {"Content-Length", std::to_string(body.size())}},
            std::move(body)};
}

// The handler for use_route("media", …): "/media/<name>" serves folder/<name>.
inline ui::SchemeHandler media_route(std::filesystem::path folder, std::shared_ptr<MediaLog> log) {
    return [folder, log](ui::SchemeRequest request, ui::Responder respond) {
        std::string name = request.path.substr(request.path.rfind('/') + 1);
        std::string range = range_of(request);
        std::lock_guard lock(log->m);
        log->ranges.push_back(range);
        // Copies what it uses and leaves log out, so the thread doesn't itself hold the object
        // that joins it.
        log->threads.emplace_back([=] { respond(serve_file(folder / name, range)); });
    };
}

}  // namespace window_test
