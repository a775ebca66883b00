#pragma once
// An assistant's requests as the listener's connection threads make them: on a computer with one
// display of 1920 × 1080, no windows and no microphones, queued for the root view and waited for.
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/remote/handle.h"
#include "app/shell/settings.h"
#include "app/shell/takes.h"

namespace window_tests {

inline quillora::remote::System assistant_system() {
    using namespace quillora;
    remote::System s;
    s.recording_allowed = settings::recording_allowed;
    s.displays = [] { return std::vector<quillora_capture::DisplayInfo>{{0, 0, 1920, 1080, 1, true}}; };
    s.windows = [] { return std::vector<quillora_capture::WindowInfo>{}; };
    s.microphones = [] { return std::vector<quillora_capture::Microphone>{}; };
    s.screen_refusal = []() -> std::optional<std::string> { return std::nullopt; };
    s.desktop_picks_windows = [] { return false; };
    s.check_name = [](std::string_view name) { return takes::check_name(name); };
    return s;
}

// One request as a connection thread makes it: queued, then waited for.
inline std::future<quillora::remote::Answer> ask(std::string op, quillora::remote::Json args = quillora::remote::Json::object()) {
    quillora::remote::Json request{{"args", std::move(args)}, {"client", "claude-code"}, {"op", std::move(op)}};
    return std::async(std::launch::async, [request] { return quillora::remote::handle(request, assistant_system()); });
}

inline bool ready(std::future<quillora::remote::Answer>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace window_tests
