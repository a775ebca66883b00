#pragma once
// The sound server (PulseAudio, or PipeWire's PulseAudio server) as recording sees it on every
// desktop: its inputs and the default output's monitor. server_linux.cpp asks pactl.
#include <optional>
#include <string>
#include <vector>

namespace quillora_capture::sound {

struct Input {
    std::string name;         // the device
    std::string description;  // what people read
};
struct Server {
    std::vector<Input> inputs;  // monitors of outputs left out, in the server's order
    std::string default_input;
    // The default output's monitor by its own name: PipeWire's PulseAudio server answers
    // "@DEFAULT_MONITOR@" with the default input. None when the server has no output.
    std::optional<std::string> output_monitor;
};
// None when no sound server answers within 2 s.
std::optional<Server> server();

}  // namespace quillora_capture::sound
