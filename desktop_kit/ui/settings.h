#pragma once
// The maker's modal settings window: a dimmed backdrop, a centred panel titled "Settings"
// with the application's own rows and then the general section every app shares (the look,
// the version). Whether it is shown is the caller's business.
#include "desktop_kit/ui/theme.h"
#include "ui/callback.h"
#include "ui/node.h"

namespace desktop_kit::ui::settings {

struct SettingsWindowProps {
    theme::Theme theme;
    ::ui::Callback<void()> on_close;  // the backdrop, the × button and Escape
    ::ui::Node children;              // the application's rows, above the general section

    bool operator==(const SettingsWindowProps&) const = default;
};

struct SettingsGeneralProps {
    theme::Theme theme;

    bool operator==(const SettingsGeneralProps&) const = default;
};

::ui::Node SettingsWindow(const SettingsWindowProps& props);
// "Appearance" with "Dark" and "Light", then "Version" once the application record is set.
::ui::Node SettingsGeneral(const SettingsGeneralProps& props);

}  // namespace desktop_kit::ui::settings
