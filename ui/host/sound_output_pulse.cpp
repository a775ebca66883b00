// Whether the pages' media can be heard, asked of PulseAudio through pactl.
#include "ui/host/host.h"

#include <chrono>
#include <string>

#include "base/process.h"
#include "base/text.h"

namespace ui::host {

SoundOutput sound_output_of(const std::string& default_sink) {
    return base::text::trim(default_sink) == "auto_null" ? SoundOutput::Missing : SoundOutput::Present;
}

SoundOutput sound_output() {
    base::process::Command c;
    c.argv = {"pactl", "get-default-sink"};
    c.error = base::process::Out::Null;
    // A sound server that doesn't answer at once is no reason to hold the window.
    c.timeout = std::chrono::seconds(2);
    auto done = base::process::run(c);
    // No pactl, no server, no answer: nothing is known to be missing.
    if (!done || !done->ok()) return SoundOutput::Present;
    return sound_output_of(done->output);
}

}  // namespace ui::host
