#pragma once
// Shared steps of the screen tests with sound: loud tones played by paplay into the test's own
// sound server, and takes of a small area with both tracks.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "base/process.h"
#include "base/result.h"
#include "capture/testing/sound_server.h"
#include "capture/tests/screen_support.h"

namespace quillora_capture::testing {

inline const char* server_name(Server server) { return server == Server::PulseAudio ? "PulseAudio" : "PipeWire"; }

// A tone of `frequency` Hz, loud, `seconds` long: long enough to outlast the take.
inline base::Result<std::filesystem::path> tone_file(const std::filesystem::path& folder, int frequency,
                                                     int seconds = 30) {
    const auto file = folder / ("tone" + std::to_string(frequency) + ".wav");
    base::process::Command c;
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
              "aevalsrc=0.5*sin(2*PI*" + std::to_string(frequency) + "*t):s=48000:d=" + std::to_string(seconds), "-ac", "2",
              file.string()};
    c.timeout = std::chrono::seconds(30);
    auto f = TRY(base::process::run(c));
    if (!f.ok()) return base::fail("ffmpeg: " + f.error);
    return file;
}

// paplay asks for nothing unless told a latency: PulseAudio then gives it a buffer of 2 s.
inline base::Result<base::process::Child> paplay(const std::filesystem::path& file, const std::string& sink,
                                                 std::optional<int> latency_msec = std::nullopt) {
    base::process::Command c;
    c.argv = {"paplay", "--device=" + sink};
    if (latency_msec) c.argv.push_back("--latency-msec=" + std::to_string(*latency_msec));
    c.argv.push_back(file.string());
    c.output = base::process::Out::Null;
    c.error = base::process::Out::Null;
    return base::process::spawn(c);
}

// Options for a take of the area 320 × 240 at the screen's corner with the microphone and the
// computer's sound.
inline Options with_both_sounds() {
    Options o = silent(Area{0, 0, 320, 240});
    o.microphone = true;
    o.system_audio = true;
    return o;
}

// Stops the recording and waits for its end: the take it saved, or the event that came instead.
inline base::Result<Take> finished_take(const Recorder& r) {
    r.stop();
    auto e = wait_event(r, std::chrono::seconds(60));
    if (!e || !std::holds_alternative<event::Finished>(*e)) return base::fail(describe(e));
    return std::get<event::Finished>(*e).take;
}

}  // namespace quillora_capture::testing
