#pragma once
// Which kind of desktop session the application runs in. On Wayland other programs' windows and
// the pointer over them are out of X11's sight, so the screen is recorded through the desktop's
// screen-sharing portal instead of the X display.
#include <optional>
#include <string>
#include <string_view>

namespace quillora_capture::desktop {

enum class Kind { X11, Wayland };

// The rule from the environment: a Wayland display is named and GDK is not held to X11 (GTK
// prefers Wayland when both are there).
Kind kind_from(std::optional<std::string_view> wayland_display, std::optional<std::string_view> gdk_backend);

// The window tells where its GTK runs once it has opened its display; until then, and in a
// process without a window, the environment's rule answers.
void tell(Kind kind);
Kind kind();
inline bool wayland() { return kind() == Kind::Wayland; }

// What the window says instead of a hot key where the desktop gives applications none.
inline constexpr std::string_view no_hot_key = "This desktop doesn't give applications a hot key.";

}  // namespace quillora_capture::desktop
