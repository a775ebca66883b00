#include "capture/sound/outputs.h"

#include <chrono>

#include "base/text.h"

namespace quillora_capture::sound {

bool no_output(std::string_view default_output) { return base::text::trim(default_output) == "auto_null"; }

bool default_output_missing() {
    base::process::Command c;
    c.argv = {"pactl", "get-default-sink"};
    c.error = base::process::Out::Null;
    // A sound server that doesn't answer at once is no reason to hold whoever asks.
    c.timeout = std::chrono::seconds(2);
    auto done = base::process::run(c);
    if (!done || !done->ok()) return false;
    return no_output(done->output);
}

bool about_outputs(std::string_view event) {
    return event.find(" on server") != std::string_view::npos || event.starts_with("Event 'new' on sink #") ||
           event.starts_with("Event 'remove' on sink #");
}

std::optional<base::process::Child> output_events() {
    if (!base::process::find_program("pactl")) return std::nullopt;
    base::process::Command c;
    c.argv = {"pactl", "subscribe"};
    c.env = {{"LC_ALL", "C"}};  // its events in the words read here
    c.output = base::process::Out::Stream;
    c.error = base::process::Out::Null;
    c.die_with_parent = true;
    auto child = base::process::spawn(c);
    if (!child) return std::nullopt;
    return std::move(*child);
}

}  // namespace quillora_capture::sound
