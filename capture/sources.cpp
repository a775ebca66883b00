/*
 * Puts the system's raw answers about windows, displays, microphones and the pointer into the form
 * a person picks from. The window list and the pointer are asked of X11 only after a check that
 * the desktop isn't Wayland. A system that can't be asked gives an empty list or none, so a caller
 * can't tell that from nothing being there. Filtering and ordering stand apart in functions that
 * take plain data and need no display.
 */
#include "capture/sources.h"

#include <algorithm>
#include <unistd.h>

#include "base/text.h"
#include "capture/desktop.h"
#include "capture/sound/server.h"
#include "capture/wayland/portal_linux.h"
#include "capture/x11/platform.h"

namespace quillora_capture {

std::vector<WindowInfo> listed_windows(const std::vector<SystemWindow>& all, int own_pid) {
    struct Keyed {
        std::string key;
        WindowInfo info;
    };
    std::vector<Keyed> kept;
    for (auto& w : all) {
        if (!w.normal_layer) continue;
        // Negated so that a size that is NaN is dropped too; exactly 80 by 80 stays.
        if (!(w.width >= 80) || !(w.height >= 80)) continue;
        if (!w.app) continue;
        // The application never offers its own windows.
        if (w.pid && *w.pid == own_pid) continue;
        std::string title = w.title.value_or("");
        // An untitled window stays while it is on screen; off screen, a title of blanks alone
        // drops it.
        if (!w.on_screen && base::text::trim(title).empty()) continue;
        kept.push_back({base::text::lower(*w.app), {*w.app, title, w.window_id, w.on_screen}});
    }
    // Only the application is compared without case: within one, "Zoo" comes before "apple". Equal
    // pairs keep the system's order.
    std::ranges::stable_sort(kept, [](const Keyed& a, const Keyed& b) {
        if (a.key != b.key) return a.key < b.key;  // std::string compares bytes as unsigned
        return a.info.title < b.info.title;
    });
    std::vector<WindowInfo> out;
    out.reserve(kept.size());
    for (auto& k : kept) out.push_back(std::move(k.info));
    return out;
}

std::vector<WindowInfo> windows() {
    // X11 sees only XWayland's windows there; the desktop's dialog offers the real ones.
    if (desktop::wayland()) return {};
    auto all = x11::system_windows();
    if (!all) return {};
    return listed_windows(*all, static_cast<int>(::getpid()));
}

std::vector<DisplayInfo> main_first(std::vector<DisplayInfo> all) {
    // Overwrites the flag that came in; displays sharing the origin are all main.
    for (auto& d : all) d.main = d.x == 0 && d.y == 0;
    std::ranges::stable_partition(all, [](const DisplayInfo& d) { return d.main; });
    return all;
}

std::vector<DisplayInfo> displays() {
    auto all = x11::system_displays();
    if (!all) return {};
    return main_first(std::move(*all));
}

std::vector<Microphone> microphones() {
    auto sound = sound::server();
    if (!sound) return {};
    std::vector<Microphone> out;
    for (auto& input : sound->inputs)
        out.push_back({input.name, input.description, input.name == sound->default_input});
    return out;
}

std::optional<std::pair<double, double>> pointer_location() {
    // XWayland's pointer stays where it last was over an X11 window: no place beats a wrong one.
    if (desktop::wayland()) return std::nullopt;
    return x11::pointer();
}

std::optional<std::string> wayland_refusal() {
    using namespace std::chrono_literals;
    if (!desktop::wayland()) return std::nullopt;
    // Holds the caller up for as long as the portal takes, within the 3 s given.
    auto offered = wayland::portal::offer(3s);
    if (!offered) return offered.error().text;
    return std::nullopt;
}

bool screen_recording_allowed() {
    if (desktop::wayland()) return !wayland_refusal();
    return x11::display_opens();
}

}  // namespace quillora_capture
