#include "app/editor/preview/sound_output.h"

#include "ui/ui.h"

namespace quillora::editor {

bool use_sound_output() {
    return ui::use_once([] {
        const auto* given = static_cast<const SoundOutput*>(ui::detail::find_context(typeid(SoundOutput)));
        if (given && given->missing) ui::eval("window.tw && window.tw.setSound(false)");
        return given && given->missing;
    });
}

}  // namespace quillora::editor
