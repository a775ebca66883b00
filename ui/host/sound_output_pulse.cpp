// Whether the pages' media can be heard, asked of PulseAudio through pactl, and where they
// can't, WebKit's media kept off the sound server.
#include "ui/host/host.h"

#include <glib.h>

#include <chrono>
#include <optional>
#include <string>

#include "base/process.h"
#include "base/text.h"

namespace ui::host {

namespace {

// The sinks a media element's automatic sink would open. Without them it plays against a silent
// sink that keeps the system's time.
constexpr const char* server_sinks = "pulsesink:NONE,pipewiresink:NONE,alsasink:NONE";

}  // namespace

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

void choose_media_output(SoundOutput output) {
    // The person's own ranks, as they were before the first choice, stand after ours.
    static const std::optional<std::string> own = [] {
        const char* set = g_getenv("GST_PLUGIN_FEATURE_RANK");
        return set ? std::optional<std::string>(set) : std::nullopt;
    }();
    std::optional<std::string> wanted = own;
    if (output == SoundOutput::Missing)
        wanted = own && !own->empty() ? std::string(server_sinks) + "," + *own : std::string(server_sinks);
    // Set only when it changes: other threads may read the environment meanwhile.
    const char* now = g_getenv("GST_PLUGIN_FEATURE_RANK");
    if (wanted ? now && *wanted == now : !now) return;
    if (wanted) g_setenv("GST_PLUGIN_FEATURE_RANK", wanted->c_str(), TRUE);
    else g_unsetenv("GST_PLUGIN_FEATURE_RANK");
}

}  // namespace ui::host
