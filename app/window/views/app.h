#pragma once
// The root view of the main window: it owns the window-wide state, provides the settings and
// the assistant dialog's flag to every view, starts the loops, the tray icon and the hot
// key, and lays out the header, toolbar, banners, sidebar and main area.
#include <functional>
#include <string>

#include "app/window/platform.h"
#include "ui/ui.h"

namespace quillora::views {

struct WindowState;

// Reads `platform::Calls` from its context.
ui::Node App();

// When an ancestor provides one, the root view hands it its shared signals at the first
// render, for tests. An ancestor may likewise provide `recording::Services` (scripted capture
// sessions, follow-up work), which the root view then uses instead of the system's.
struct StateProbe {
    std::function<void(const WindowState&)> seen;
};

// The application stylesheet, first on the page.
const char* stylesheet();

inline constexpr double sidebar_default = 260, sidebar_min = 200, sidebar_max = 520;

// The open operation of the library views and hand-offs: an existing folder given by an
// absolute path becomes the selected take.
inline constexpr const char* window_title = "Quillora 0.1.64";

}  // namespace quillora::views
