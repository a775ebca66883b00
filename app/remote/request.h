#pragma once
// One remote request as the window's recording flow receives it from the queue.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "app/remote/remote_defaults.h"
#include "app/remote/reply.h"
#include "capture/options.h"

namespace quillora::remote {

// A start request whose arguments were checked.
struct Start {
    quillora_capture::Source source = quillora_capture::source::UnderPointer{};
    Json source_json;  // the source as the answers report it
    bool microphone = true;
    std::optional<std::string> microphone_device;  // a microphone's device; none: the default input
    std::optional<bool> system_audio;              // none: the person's setting decides
    uint32_t countdown_secs = default_countdown_secs;
    uint32_t max_duration_secs = default_max_duration_secs;
    std::optional<std::string> name;  // cleaned by the take-name rule
    bool operator==(const Start&) const = default;
};

namespace op {
struct Start {
    remote::Start start;
    bool operator==(const Start&) const = default;
};
struct Stop {
    std::optional<std::string> id;  // trimmed; none for an empty text
    bool operator==(const Stop&) const = default;
};
struct Cancel {
    std::optional<std::string> id;
    bool operator==(const Cancel&) const = default;
};
struct Status {
    bool operator==(const Status&) const = default;
};
}  // namespace op

using Op = std::variant<op::Start, op::Stop, op::Cancel, op::Status>;

struct Request {
    Op op;
    std::string client;  // as the tool server sent it
    Reply reply;
};

}  // namespace quillora::remote
