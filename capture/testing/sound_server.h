#pragma once
// A sound server of the test's own, PulseAudio or PipeWire with WirePlumber and its PulseAudio
// server (what Debian's, Ubuntu's and Fedora's desktops run): temporary HOME and XDG_RUNTIME_DIR,
// anonymous access, a null sink "speakers" (its monitor is the system sound) and a pipe source
// "feed", the default input, which the test feeds. Or, as on a computer without a sound card, no
// sink of its own: PulseAudio then makes its fallback sink "auto_null" and nothing else. Or an
// output that never takes the sound: a sink "unread" writing to a pipe nobody reads. Or no
// output and no input at all.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/process.h"
#include "base/result.h"
#include "base/testing/temp_folder.h"

namespace quillora_capture::testing {

struct SoundServer {
    std::unique_ptr<test_support::TempFolder> folder;
    std::unique_ptr<test_support::ScopedEnv> home, runtime, server, bus, config;
    // What the server stands on (PipeWire's session bus, PipeWire itself, WirePlumber), in the
    // order started.
    std::vector<base::process::Child> beneath;
    base::process::Child daemon;  // the server the clients talk to
    std::filesystem::path feed;  // the pipe behind the "feed" source; none with the fallback only
    std::filesystem::path socket;  // for PULSE_SERVER, as "unix:" and this

    ~SoundServer();
};
// MonitorFedMicrophone: the speakers, a second null sink "voice" and the default input "mic", a
// source that takes the voice's monitor, as a virtual microphone does.
enum class Outputs { Speakers, FallbackOnly, Unread, NoDevices, MonitorFedMicrophone };
enum class Server { PulseAudio, PipeWire };
// PipeWire gives the speakers, the monitor-fed microphone or no devices only.
base::Result<std::unique_ptr<SoundServer>> start_sound_server(Outputs outputs = Outputs::Speakers,
                                                              Server server = Server::PulseAudio);

// Feeds the "feed" source in real time: silence, or a tone of `frequency` once tone() was called.
struct Feeder {
    std::atomic<bool> stop{false}, tone_on{false};
    std::thread thread;
    explicit Feeder(const std::filesystem::path& pipe, double frequency = 1000);
    ~Feeder();
    void tone() { tone_on = true; }
};

// Plays a 1 kHz tone for `seconds` into the sink "speakers".
base::Result<base::process::Child> play_tone(double seconds);
// The mean level in dB of the `frequency` Hz tone in every sound track of `file` mixed together.
base::Result<double> tone_level(const std::filesystem::path& file, double frequency);
// Plays a 1 kHz tone of `tone` seconds at the start of every `every` seconds into "speakers", for
// `length` seconds, timed by the sink's clock.
base::Result<base::process::Child> play_tones(double every, double tone, double length);
// The first instant (seconds) from which 48 kHz samples stay loud for 10 ms; none when they never do.
std::optional<double> tone_start(const std::vector<int16_t>& samples);
// The instants (seconds) at which 48 kHz samples turn loud after at least 0.2 s of quiet.
std::vector<double> tone_starts(const std::vector<int16_t>& samples);

}  // namespace quillora_capture::testing
