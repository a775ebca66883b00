#pragma once
// The takes sidebar, the window's left column: the record settings, how to start a recording,
// the window's notice lines and the takes newest first, each opened by a click, shown in the
// file manager or offered to the Trash; above them the import of a video made elsewhere. A
// plain function of the root view's state: it keeps nothing of its own.
#include <filesystem>
#include <optional>
#include <string>

#include "app/shell/takes.h"
#include "app/window/views/status.h"
#include "app/window/views/window_state.h"
#include "ui/ui.h"

namespace quillora::views::sidebar {

ui::Node sidebar(const WindowState& state, ui::Signal<bool> sidebar_open, ui::Signal<View> view,
                 ui::Signal<std::optional<std::filesystem::path>> to_delete, bool hot_key, bool tray_icon);

// A row's line under the name: "{m}:{ss} · {w}×{h} · " when the project could be read, then the
// size the take holds (size_text) or "compacting…".
std::string row_meta(const takes::Entry& entry, bool compacting);

// "{}.{} MB": millions of bytes to a tenth, rounded down, from 0.1 MB up, so what a take holds is
// shown to within a tenth of a megabyte; below that "{} KB" in thousands of bytes, rounded down
// ("< 1 KB" under a thousand), so a small take never reads "0.0 MB".
std::string size_text(uint64_t bytes);

// The sidebar's width in pixels: the stored one when set and finite, else 260, within 200 … 520.
double width(const settings::Settings& settings);

}  // namespace quillora::views::sidebar
