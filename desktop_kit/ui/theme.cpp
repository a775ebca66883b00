#include "desktop_kit/ui/theme.h"

#include "ui/hooks.h"
#include "ui/script.h"

namespace desktop_kit::ui::theme {

namespace {

// The final await keeps the evaluation, and with it the listener's channel, open for good.
constexpr const char* APPEARANCE =
    "const mq = window.matchMedia('(prefers-color-scheme: light)');\n"
    "send(mq.matches);\n"
    "mq.addEventListener('change', (e) => send(e.matches));\n"
    "await new Promise(() => {});";

::ui::Task follow_system(Theme theme) {
    ::ui::Eval appearance = ::ui::eval_channel(APPEARANCE);
    for (;;) {
        auto message = co_await appearance.next();
        // A value of another kind or a failed script: the look stays as it is, silently.
        if (!message || !message->is_boolean()) co_return;
        if (!theme.chosen.peek()) theme.light.set(message->get<bool>());
    }
}

}  // namespace

void Theme::toggle() const {
    chosen.set(true);
    light.set(!light.peek());
}

Theme use_theme() {
    Theme theme{::ui::use_signal(false), ::ui::use_signal(false)};
    ::ui::use_task([theme] { return follow_system(theme); });
    ::ui::use_effect([theme] {
        ::ui::eval(std::string("document.body.classList.toggle('light', ") + (theme.light.read() ? "true" : "false") +
                   ");");
    });
    return theme;
}

}  // namespace desktop_kit::ui::theme
