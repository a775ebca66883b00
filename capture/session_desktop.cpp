// A session's start and finish on the desktop the application runs in: X11's grab, or a Wayland
// desktop's screen sharing, which also tells the take what it can't hold.
#include <memory>
#include <utility>

#include "capture/desktop.h"
#include "capture/session.h"
#include "capture/wayland/session.h"
#include "capture/x11/session.h"

namespace quillora_capture {

base::Result<Active> Active::start(const std::filesystem::path& folder, const Options& options, Events events,
                                   std::function<void()> ended) {
    // X11 sees no picture of Wayland's windows: there the desktop shares the screen.
    if (desktop::wayland()) return wayland::start(folder, options, events, std::move(ended));
    return x11::start(folder, options, events, std::move(ended));
}

base::Result<Take> Active::finish(Active active, std::optional<StopClick> clicked) {
    // The screen sharing lives until the take is told what its stream held.
    std::shared_ptr<wayland::Feed> feed = active.feed;
    Take take = TRY(take_from(std::move(active), clicked));
    if (feed) {
        // A grab on Wayland ends when the desktop ends the sharing: the person reads that.
        if (take.failure)
            if (auto why = wayland::ended(*feed)) take.failure = *why;
        take.unrecorded = wayland::unrecorded(*feed);
        take.share_token = wayland::share_token(*feed);
        take.handed_on = wayland::handed_on(*feed);
    }
    return take;
}

}  // namespace quillora_capture
