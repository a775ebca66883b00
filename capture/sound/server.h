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
    // A source that takes its sound from an output's monitor (a remapped monitor): it gets the
    // sound only as the output renders it, as a monitor does.
    bool monitor_fed = false;
};
struct Server {
    std::vector<Input> inputs;  // monitors of outputs left out, in the server's order
    std::string default_input;
    // The default output's monitor by its own name: PipeWire's PulseAudio server answers
    // "@DEFAULT_MONITOR@" with the default input. None when the server has no output.
    std::optional<std::string> output_monitor;
    // PulseAudio itself, not PipeWire's PulseAudio server.
    bool pulseaudio = false;
};
// None when no sound server answers within 2 s.
std::optional<Server> server();

}  // namespace quillora_capture::sound
