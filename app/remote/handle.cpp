/*
 * Takes a request on its connection's thread and either answers it there or hands it to the
 * window. A queued request carries the reply end of a channel while the thread waits on the other
 * end; the window side collects requests with take_requests(). The mutex-guarded queue is the only
 * state the two sides share here. The listener's overload converts the strict reader's tree to
 * Json first and writes the answer back as text.
 */
#include "app/remote/handle.h"

#include <mutex>

#include "app/remote/sources.h"
#include "app/shell/settings.h"
#include "app/shell/takes.h"
#include "base/text.h"
#include "capture/desktop.h"

namespace quillora::remote {

namespace {

// The requests on their way from the connection threads to the window's recording flow.
struct Queue {
    std::mutex mutex;
    std::vector<Request> requests;
};

// Never destroyed: a connection's thread may still queue a request while the program ends.
Queue& queue() {
    static auto* q = new Queue;
    return *q;
}

Answer queued(Op op, std::string client, std::chrono::seconds limit) {
    auto [reply, answer] = channel();
    {
        // The lock covers only the push. Waiting with it held would keep take_requests() from ever
        // collecting the request, and other connections from queueing theirs.
        std::lock_guard lock(queue().mutex);
        queue().requests.push_back(Request{std::move(op), std::move(client), std::move(reply)});
    }
    return wait(answer, limit);
}

// A missing, non-string or blank id all come out as none, so the request then names no particular
// recording.
std::optional<std::string> recording_id(const Json& args) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find("recording_id");
    if (it == args.end() || !it->is_string()) return std::nullopt;
    std::string id(base::text::trim(it->get<std::string>()));
    if (id.empty()) return std::nullopt;
    return id;
}

std::string text_member(const Json& request, std::string_view key, std::string_view fallback) {
    auto it = request.find(key);
    return it != request.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
}

}  // namespace

System system() {
    return {settings::recording_allowed,
            quillora_capture::displays,
            quillora_capture::windows,
            quillora_capture::microphones,
            []() -> std::optional<std::string> {
                // Wayland is checked first, so its refusal is given whatever the screen permission
                // says.
                if (quillora_capture::desktop::wayland()) return quillora_capture::wayland_refusal();
                if (quillora_capture::screen_recording_allowed()) return std::nullopt;
                return std::string(permission_text);
            },
            quillora_capture::desktop::wayland,
            [](std::string_view name) { return takes::check_name(name); }};
}

// The order of checks matters: "status" is answered even when recording is turned off, and
// everything after the gate, stop and cancel included, is refused then.
Answer handle(const Json& request, const System& system) {
    static const Json nothing;
    const bool object = request.is_object();
    // The contains() check is needed: operator[] on a const Json must not be given a missing key.
    // The static null lets args stay a reference in both cases.
    const Json& args = object && request.contains("args") ? request["args"] : nothing;
    std::string client = object ? text_member(request, "client", "MCP") : "MCP";
    const bool allowed = system.recording_allowed();
    const std::string op = object ? text_member(request, "op", "") : "";

    if (op == "status") return queued(op::Status{}, std::move(client), status_wait);
    if (!allowed) return base::fail(std::string(turned_off));
    if (op == "stop") return queued(op::Stop{recording_id(args)}, std::move(client), stop_wait);
    if (op == "cancel") return queued(op::Cancel{recording_id(args)}, std::move(client), stop_wait);
    // An unset desktop_picks_windows counts as false; calling an empty std::function would throw.
    if (op == "sources")
        return sources_answer(system.displays(), system.windows(), system.microphones(), system.screen_refusal(),
                              system.desktop_picks_windows && system.desktop_picks_windows());
    if (op == "start") {
        // Arguments are checked before queueing, so a bad start never reaches the window. The
        // limit is worked out before start is moved away: a countdown of 3 s gives 93 s.
        auto start = TRY(parse_start(args, system));
        const auto limit = std::chrono::seconds(start.countdown_secs) + start_wait_beyond_countdown;
        return queued(op::Start{std::move(start)}, std::move(client), limit);
    }
    return base::fail("no request " + op);
}

base::Result<std::string> handle(const base::json::Value& request) {
    auto answer = TRY(handle(to_json(request), system()));
    return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::vector<Request> take_requests() {
    std::lock_guard lock(queue().mutex);
    // Takes the whole list in one step, so the caller works through it without holding the lock.
    return std::exchange(queue().requests, {});
}

Json to_json(const base::json::Value& value) {
    using base::json::Kind;
    switch (value.kind) {
        case Kind::Null: return nullptr;
        case Kind::Bool: return value.boolean;
        case Kind::Number: {
            // The token as written: "5" stays a whole number, "5.0" a floating-point one.
            Json number = Json::parse(value.text, nullptr, false);
            // Parsing is told not to throw: a number too large for a double, such as 1e999, is
            // discarded and becomes null.
            return number.is_discarded() ? Json(nullptr) : number;
        }
        case Kind::String: return value.text;
        case Kind::Array: {
            Json out = Json::array();
            for (const auto& item : value.items) out.push_back(to_json(item));
            return out;
        }
        case Kind::Object: {
            Json out = Json::object();
            // Keys and items are matched by index, stopping at the shorter list. A repeated key
            // keeps its last value.
            for (size_t i = 0; i < value.keys.size() && i < value.items.size(); ++i)
                out[value.keys[i]] = to_json(value.items[i]);
            return out;
        }
    }
    return nullptr;
}

}  // namespace quillora::remote
