#pragma once
// The sound a Record would read, kept open while the window is ready to record with the
// computer's sound, or while a take that asked for it is coming. On PulseAudio a monitor gets an
// output's sound only as the output renders it, ahead by as much as the player buffered: a
// monitor opened at Record misses what was rendered before, seconds of it. Only the last seconds
// are kept, in memory; nothing is written before a Record.
#include <optional>
#include <string>

#include "capture/sound/pulse_reader.h"

namespace quillora_capture::sound {

enum class Hold {
    None,       // nothing is held open
    Waiting,    // ready for a Record: long fragments, so the output and the program wake rarely
    Recording,  // a take is coming or running: short fragments, its sound arrives promptly
};

// Keeps the default output's monitor, and a default input fed by an output's monitor, open by
// their names, or lets them go. A stream the server moves elsewhere is closed, never followed;
// a change of the default output or input, and a restart of the server, are followed within
// 2 s. PulseAudio only: PipeWire's server hands a new monitor the sound at once. Never blocks:
// the server is asked on a thread of its own.
void stand_by(Hold hold);
// Waiting (true) or None.
void stand_by(bool keep);
// The reader kept open for `device` (a source's name, or "default" for the default input), when
// one is. A recording takes it, so its fragments are made short.
std::optional<Reader> kept_reader(const std::string& device);

}  // namespace quillora_capture::sound
