#pragma once
// The application's side of the remote control: the state of a recording an assistant asked
// for, and the answer to one request from the tool-server process.
#include <filesystem>
#include <optional>
#include <string>

#include "base/json_read.h"
#include "base/result.h"

namespace quillora::remote {

// The assistant's side of the current recording.
struct Asked {
    std::string id;
    std::string client;  // the assistant's name, shown in the menu bar
    std::filesystem::path dir;
    bool operator==(const Asked&) const = default;
};

// Held in a signal by the root view; nothing asked by default.
struct Remote {
    std::optional<Asked> asked;
    bool operator==(const Remote&) const = default;
};

// Stand-in until the remote control is served: every request is refused.
inline base::Result<std::string> handle(const base::json::Value&) {
    return base::fail("Quillora can't take remote requests yet.");
}

}  // namespace quillora::remote
