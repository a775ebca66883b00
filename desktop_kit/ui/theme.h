#pragma once
// The window's light or dark look: it follows the system appearance until the person chooses
// one, and keeps the page body's class "light" in step. The choice is not stored.
#include "ui/signal.h"

namespace desktop_kit::ui::theme {

struct Theme {
    ::ui::Signal<bool> light;   // the light look is on (false: dark)
    ::ui::Signal<bool> chosen;  // the person chose a look; the system appearance is ignored from then on

    // The person's choice: `chosen` first, then the other look.
    void toggle() const;

    bool operator==(const Theme&) const = default;
};

// A hook: at the first render, both signals false, a task listening to the page's
// prefers-color-scheme, and an effect setting the body class from `light`.
Theme use_theme();

}  // namespace desktop_kit::ui::theme
