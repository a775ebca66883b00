#include "capture/wayland/still.h"

#include <chrono>
#include <utility>

#include "capture/wayland/pipewire_stream_linux.h"
#include "capture/wayland/portal_linux.h"
#include "capture/wayland/tokens.h"

namespace quillora_capture::wayland {

using namespace std::chrono_literals;

base::Result<Still> monitor_still(std::optional<std::string> restore_token) {
    portal::Ask ask;
    ask.source_type = portal::monitor_source;
    ask.restore_token = restore_token ? restore_token : token_for(portal::monitor_source, std::nullopt);
    ask.token_failed = [](const std::string& token) { drop_token(token); };
    auto session = portal::open(ask);
    if (!session) return std::unexpected(session.error());
    keep_token(portal::monitor_source, *session);
    auto stream = TRY(pipewire::connect(std::exchange(session->pipewire_fd, -1), session->stream.node));
    // A desktop that draws in software on a busy computer can take seconds over its first frame.
    if (!pipewire::wait_first(stream, 10s)) {
        if (auto failed = pipewire::failure(stream)) return base::fail("The screen can't be seen: " + *failed + ".");
        return base::fail("The screen can't be seen: the desktop's screen sharing sent no picture.");
    }
    pipewire::Frame frame;
    pipewire::Region region;
    uint64_t seen = 0;
    pipewire::newest(stream, frame, region, seen);
    Still still;
    still.width = frame.width;
    still.height = frame.height;
    still.rgb = frame.rgb;
    still.pixels = std::move(frame.pixels);
    if (const auto& at = session->stream.position) still.x = at->first, still.y = at->second;
    if (const auto& size = session->stream.size; size && size->first > 0) still.scale = double(still.width) / size->first;
    // The sharing ends here; the stream is let go once the desktop has ended it, so a recording
    // started next never meets the old node.
    session->state.reset();
    pipewire::wait_gone(stream, 2s);
    pipewire::disconnect(stream);
    return still;
}

}  // namespace quillora_capture::wayland
