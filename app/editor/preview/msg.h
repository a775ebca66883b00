#pragma once
// The preview player's messages to the program: where the video is, keys pressed in the page,
// a hidden area picked or dragged on the stage, and playing given up because the video's clock
// never moved, or because its data never came. One JSON object each, tagged by "kind".
#include <cstddef>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace quillora::editor {

namespace msg {
struct Tick {
    double t = 0;  // seconds of recording time
    bool playing = false;
    bool operator==(const Tick&) const = default;
};
struct Key {
    std::string key;  // the browser's key value
    bool cmd = false;  // Command or Control held
    bool shift = false;
    bool operator==(const Key&) const = default;
};
struct Pick {
    size_t index = 0;
    bool operator==(const Pick&) const = default;
};
struct Mask {
    size_t index = 0;
    float x = 0, y = 0, w = 0, h = 0;  // fractions of the recorded area
    bool operator==(const Mask&) const = default;
};
struct Stalled {
    bool operator==(const Stalled&) const = default;
};
struct Unread {
    bool operator==(const Unread&) const = default;
};
}  // namespace msg

using Msg = std::variant<msg::Tick, msg::Key, msg::Pick, msg::Mask, msg::Stalled, msg::Unread>;

// Every member of the kind is required with its own JSON type; others are ignored.
base::Result<Msg> read_msg(const nlohmann::json& value);

}  // namespace quillora::editor
