#include "transcribe/gateway.h"

#include <chrono>
#include <cstdlib>

#include "desktop_kit/services/gateway.h"

namespace quillora_transcribe::gateway {
namespace http = quillora_export::http;

namespace {

// Stands in until a real credential is configured; the gateway refuses it.
constexpr std::string_view placeholder_credential = "quillora-placeholder-key";

base::Error unreachable(const std::string& why) { return {"zuro is unreachable: " + why}; }

}  // namespace

std::string credential() {
    const char* set = std::getenv("QUILLORA_GATEWAY_KEY");
    return set && *set ? std::string(set) : std::string(placeholder_credential);
}

Access access() { return Access{desktop_kit::gateway::base(), credential(), Limits{}}; }

base::Result<void> check(const std::string& base) {
    if (desktop_kit::gateway::usable(base)) return {};
    return std::unexpected(unreachable(base + " isn't an https address, and plain http goes only to this computer"));
}

namespace {

// curl ends a request at its whole limit by its own reading of the clock, which can fall a few
// milliseconds short of ours: a broken-off answer this close to the limit ran out of time.
std::chrono::milliseconds out_of_time(const Access& access) {
    using namespace std::chrono_literals;
    return access.limits.whole > 200ms ? access.limits.whole - 100ms : access.limits.whole;
}

}  // namespace

base::Result<Answer> post(const Access& access, const std::string& path, const http::Headers& headers, std::string body,
                          size_t read_limit) {
    TRY_VOID(check(access.base));
    http::Config config = http::config();
    config.error_status_fails = false;  // an error status is an answer, read for its message
    config.connect_timeout = access.limits.connect;
    config.low_speed_bytes = 1;
    config.low_speed_time = access.limits.stall;
    config.timeout = access.limits.whole;
    const http::Agent agent = http::agent(config);  // a new agent for every request

    Answer answer;
    bool full = false;
    http::Receiver receiver{
        .head =
            [&](const http::Head& head) {
                answer.status = head.status;
                return true;
            },
        .piece =
            [&](std::string_view piece) {
                // Past the limit the rest is not read: the answer is what came until then.
                const size_t room = read_limit - answer.body.size();
                answer.body.append(piece.substr(0, room));
                if (piece.size() >= room && answer.body.size() == read_limit) full = true;
                return !full;
            },
    };
    http::Request request{.method = "POST", .url = access.base + path, .headers = headers, .body = std::move(body)};
    const auto began = std::chrono::steady_clock::now();
    auto head = http::perform(agent, request, receiver);
    if (head) {
        answer.status = head->status;
    } else if (answer.status == 0 || (!full && std::chrono::steady_clock::now() - began >= out_of_time(access))) {
        // No answer at all, or one that was still arriving when the time for the whole ran out.
        return std::unexpected(unreachable(http::describe(head.error())));
    } else if (!full) {
        answer.body.clear();  // the answer broke off: its body counts as empty
    }
    return answer;
}

}  // namespace quillora_transcribe::gateway
