#pragma once
// The sound a Record would read, kept open while the window is ready to record with the
// computer's sound ticked. On PulseAudio a monitor gets an output's sound only as the output
// renders it, ahead by as much as the player buffered: a monitor opened at Record misses what was
// rendered before, seconds of it. Only the last seconds are kept, in memory; nothing is written
// before a Record.
#include <optional>
#include <string>

#include "capture/sound/pulse_reader.h"

namespace quillora_capture::sound {

// Keeps the default output's monitor, and a default input fed by a monitor, open (`keep`) or
// lets them go. PulseAudio only: PipeWire's server hands a new monitor the sound at once. Never
// blocks: the server is asked on a thread of its own.
void stand_by(bool keep);
// The reader kept open for `device` ("default" for the default input), when one is.
std::optional<Reader> kept_reader(const std::string& device);

}  // namespace quillora_capture::sound
