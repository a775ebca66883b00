#pragma once
// The remote side of the window's recording state: the recording an assistant asked for, with
// the answer channels that wait on it, and the outcome of the last one that ended.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/remote/reply.h"
#include "capture/options.h"

namespace quillora::remote {

struct Asked {
    std::optional<Reply> started;  // the start request, until it is answered
    std::string id;                // the take folder's name
    std::filesystem::path dir;     // the take folder
    std::string client;            // "Claude", "Codex" or "MCP"
    std::vector<Reply> stops;      // stop and cancel requests waiting for the saved take
    std::optional<quillora_capture::Options> options;  // taken out when the countdown ends
    std::chrono::seconds max_duration{600};
    Json source;  // the source as the answers report it
    std::optional<std::chrono::system_clock::time_point> started_at;  // the first frame's time
    std::optional<std::string> stopped_by;  // the first to stop it
    // What of the sound asked for the computer has none of, said in the start's answer.
    std::optional<std::string> sound_absent;
    bool cancel = false;

    // Answers the start request once; nothing when it was answered already.
    void reply_started(Answer answer);
    // Gives every waiting stop and cancel request the same answer and forgets them.
    void reply_saved(const Answer& answer);

    bool operator==(const Asked&) const = default;
};

struct Remote {
    std::optional<Asked> asked;
    // The id of the last assistant-started recording that ended, and its finished answer or
    // failure; not set for a cancelled one.
    std::optional<std::pair<std::string, Answer>> last;
    bool operator==(const Remote&) const = default;
};

}  // namespace quillora::remote
