#include "desktop_kit/ui/escape.h"

#include <memory>
#include <string>

#include "ui/hooks.h"
#include "ui/script.h"

namespace desktop_kit::ui::escape {

namespace {

// Any listener left under the same name goes first, so a repeated registration never calls
// the callback twice per press.
std::string registration(const std::string& n) {
    return "if (window." + n + ") window.removeEventListener('keydown', window." + n + ");\n" +  //
           "window." + n + " = (e) => { if (e.key === 'Escape') send(true); };\n" +             //
           "window.addEventListener('keydown', window." + n + ");";
}

std::string removal(const std::string& n) {
    return "if (window." + n + ") { window.removeEventListener('keydown', window." + n + "); delete window." + n +
           "; }";
}

::ui::Task listen(std::string name, std::shared_ptr<std::function<void()>> on_escape) {
    ::ui::Eval presses = ::ui::eval_channel(registration(name));
    for (;;) {
        auto message = co_await presses.next();
        // Anything but a boolean, or a failed script: Escape does nothing more for this caller.
        if (!message || !message->is_boolean()) co_return;
        auto call = *on_escape;  // the call may re-render the caller and replace the callback
        if (call) call();
    }
}

}  // namespace

void use_escape(std::function<void()> on_escape) {
    const std::string& name = ::ui::use_once([] { return "_kitEscape" + std::to_string(NEXT.fetch_add(1)); });
    auto& latest = ::ui::use_once([] { return std::make_shared<std::function<void()>>(); });
    *latest = std::move(on_escape);
    ::ui::use_task([name, latest] { return listen(name, latest); });
    ::ui::use_drop([name] { ::ui::eval(removal(name)); });
}

}  // namespace desktop_kit::ui::escape
