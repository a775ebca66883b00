#pragma once
// The banner offering to move the application's bundle under its former name to the Trash.
#include <filesystem>
#include <optional>
#include <string>

#include "app/shell/settings.h"
#include "app/window/platform.h"
#include "ui/ui.h"

namespace quillora::views::banner {

// Shown while `old_app` holds a bundle: an offer ("Move to Trash", "Keep"), or after a failed
// move the reason and "Show in Folder"; "×" hides it until the next start.
ui::Node old_app_banner(ui::Signal<std::optional<std::filesystem::path>> old_app,
                        ui::Signal<std::optional<std::string>> old_app_error, ui::Signal<settings::Settings> settings,
                        const platform::Calls& calls);

}  // namespace quillora::views::banner
