// The sound server the windows follow, as handed in.
#include "ui/host/window_gtk.h"

#include <mutex>

namespace ui::host {

namespace {
std::mutex server_lock;
// Never destroyed: a window's look at the output runs on a detached thread, which may outlast
// the program's statics.
SoundServer& given() {
    static auto* server = new SoundServer;
    return *server;
}
}  // namespace

void use_sound_server(SoundServer server) {
    std::lock_guard lock(server_lock);
    given() = std::move(server);
}

SoundServer sound_server() {
    std::lock_guard lock(server_lock);
    return given();
}

SoundOutput sound_output() {
    auto missing = sound_server().output_missing;
    return missing && missing() ? SoundOutput::Missing : SoundOutput::Present;
}

}  // namespace ui::host
