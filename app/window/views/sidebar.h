#pragma once
// The takes sidebar: the list of takes, the record settings and the window's notice lines.
// Stand-in until the sidebar exists: the notice lines, the hint and the takes by name.
#include <filesystem>
#include <optional>

#include "app/window/views/status.h"
#include "app/window/views/window_state.h"
#include "ui/ui.h"

namespace quillora::views::sidebar {

ui::Node sidebar(const WindowState& state, ui::Signal<bool> sidebar_open, ui::Signal<View> view,
                 ui::Signal<std::optional<std::filesystem::path>> to_delete, bool hot_key);

}  // namespace quillora::views::sidebar
