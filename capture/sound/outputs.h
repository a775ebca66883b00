#pragma once
// Whether what is played can be heard: the sound server's default output and the events that may
// change it. outputs_linux.cpp asks pactl, which PulseAudio and PipeWire's PulseAudio server both
// answer. The window's host follows it through these functions.
#include <optional>
#include <string_view>

#include "base/process.h"

namespace quillora_capture::sound {

// Whether the default output named so plays nowhere: PulseAudio's fallback "auto_null", which it
// makes on a computer without a sound card.
bool no_output(std::string_view default_output);
// Asked of the server, waiting at most 2 s; false where no server answers (nothing is known to be
// missing then).
bool default_output_missing();
// Whether a line of the server's events may change which output is the default: the server's
// own changes, an output made or removed. An output's own changes (playing, its volume) don't.
bool about_outputs(std::string_view event);
// The server's events, one a line, streamed from a child that ends with this process; none where
// they can't be followed (no pactl).
std::optional<base::process::Child> output_events();

}  // namespace quillora_capture::sound
