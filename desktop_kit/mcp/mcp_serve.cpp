#include <exception>

#include "desktop_kit/foundation/utf8.h"
#include "desktop_kit/mcp/mcp.h"
#include "desktop_kit/mcp/mcp_channel.h"

namespace desktop_kit::mcp {

namespace {

// A tool must never end the server: whatever it throws becomes its error answer.
Answer guarded(const Handler& handler, const Call& call) {
    try {
        if (!handler) return base::fail("no tool " + call.name);
        return handler(call.name, call.arguments);
    } catch (const std::exception& e) {
        return base::fail("the tool " + call.name + " failed: " + e.what());
    } catch (...) {
        return base::fail("the tool " + call.name + " failed");
    }
}

}  // namespace

std::string line_of(const Json& message) {
    try {
        return message.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
    } catch (const std::exception&) {
        return "";
    }
}

void write(const Json& message, std::FILE* out) {
    std::string text = line_of(message);
    if (text.empty()) return;
    // One call under the stream's lock, so a message is never interleaved with other output.
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}

void serve(const Server& server, const Handler& handler, std::FILE* in, std::FILE* out) {
    std::string line;
    while (channel::read_line(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!utf8::valid(line)) return;
        Outcome outcome;
        try {
            outcome = read(server, line);
        } catch (const std::exception&) {
            continue;  // only memory exhaustion gets here; the line goes unanswered
        }
        if (auto* message = std::get_if<Json>(&outcome)) write(*message, out);
        if (auto* call = std::get_if<Call>(&outcome)) write(answer(*call, guarded(handler, *call)), out);
    }
}

void serve(const Server& server, const Handler& handler) {
    auto stdio = channel::claim();
    serve(server, handler, stdio.in, stdio.out);
    std::fflush(stdio.out);
}

}  // namespace desktop_kit::mcp
