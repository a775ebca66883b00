#include "app/window/views/controls.h"

namespace quillora::views::controls {

std::vector<bool>& toggles() {
    static std::vector<bool> calls;
    return calls;
}

Controls use_controls(const quillora_capture::Recorder&, const WindowState&) {
    return ui::use_once([] {
        return Controls{ui::Callback<void()>([] {}), ui::Callback<void()>([] {}),
                        ui::Callback<void(bool)>([](bool clicked) { toggles().push_back(clicked); })};
    });
}

}  // namespace quillora::views::controls
