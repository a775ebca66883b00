#pragma once
// The editor screen as the window shows it: the product's stylesheet first, then the editor for
// one take inside the root view's "app" column, with the settings it reads.
#include <filesystem>
#include <string>

#include "app/editor/editor.h"
#include "app/settings.h"
#include "base/files.h"
#include "ui/ui.h"

namespace window_test {

inline std::string application_stylesheet() {
    return base::files::read(std::filesystem::path(QUILLORA_SOURCE_DIR) / "app/window/views/style.css").value_or("");
}

struct EditorRootProps {
    std::filesystem::path take;
    ui::Signal<quillora::settings::Settings> settings;
    bool operator==(const EditorRootProps&) const = default;
};

inline ui::Node EditorRoot(const EditorRootProps& props) {
    using namespace ui;
    return div(cls("app"), style(application_stylesheet()),
               provide(props.settings, component(quillora::editor::Editor, {props.take})));
}

}  // namespace window_test
