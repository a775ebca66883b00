/*
 * Keeps one signal that says whether sound is missing, and passes it on to the player. The
 * window's hook fills the signal from the platform's calls; the editor's hook finds it through the
 * context and sends the page a script when its value changes.
 */
#include "app/editor/preview/sound_output.h"

#include <memory>

#include "ui/runtime.h"
#include "ui/ui.h"

namespace quillora::editor {

SoundOutput use_window_sound_output(const ui::host::WindowCalls& window) {
    return ui::use_once([&] {
        // A window without this call counts as having sound.
        const bool missing = window.sound_output && window.sound_output() == ui::host::SoundOutput::Missing;
        SoundOutput out{ui::Signal<bool>(missing)};
        if (window.on_sound_output)
            window.on_sound_output([missing = out.missing, poster = ui::poster()](ui::host::SoundOutput now) {
                poster.post([missing, now] {
                    // Compared when the posted function runs, so a repeated report doesn't set the
                    // signal again.
                    if (missing.peek() != (now == ui::host::SoundOutput::Missing))
                        missing.set(now == ui::host::SoundOutput::Missing);
                });
            });
        return out;
    });
}

ui::Signal<bool> use_sound_output() {
    const auto missing = ui::use_once([] {
        const auto* given = static_cast<const SoundOutput*>(ui::detail::find_context(typeid(SoundOutput)));
        return given ? given->missing : ui::Signal<bool>(false);
    });
    // The player plays with sound until told otherwise.
    const auto told = ui::use_once([] { return std::make_shared<bool>(false); });
    ui::use_effect([missing, told] {
        // The first run sends nothing if sound is present, since told starts false; if it is
        // missing, setSound(false) goes out at once.
        const bool now = missing.read();
        if (now == *told) return;
        *told = now;
        ui::eval(now ? "window.tw && window.tw.setSound(false)" : "window.tw && window.tw.setSound(true)");
    });
    return missing;
}

}  // namespace quillora::editor
