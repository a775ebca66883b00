#include "capture/desktop.h"

#include <atomic>
#include <cstdlib>

namespace quillora_capture::desktop {

namespace {

// 0: not told; else the Kind plus one.
std::atomic<int> told{0};

std::optional<std::string_view> variable(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string_view(v);
}

}  // namespace

Kind kind_from(std::optional<std::string_view> wayland_display, std::optional<std::string_view> gdk_backend) {
    if (!wayland_display || wayland_display->empty()) return Kind::X11;
    if (!gdk_backend || gdk_backend->empty()) return Kind::Wayland;
    // GDK takes the first backend of the list that opens; "*" is any, Wayland first.
    std::string_view first = gdk_backend->substr(0, gdk_backend->find(','));
    return first == "wayland" || first == "*" ? Kind::Wayland : Kind::X11;
}

void tell(Kind kind) { told.store(static_cast<int>(kind) + 1); }

Kind kind() {
    int t = told.load();
    if (t > 0) return static_cast<Kind>(t - 1);
    return kind_from(variable("WAYLAND_DISPLAY"), variable("GDK_BACKEND"));
}

}  // namespace quillora_capture::desktop
