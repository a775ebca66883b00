#pragma once
// The editor screen as the window shows it: the product's stylesheet first, then the editor for
// one take inside the root view's "app" column, with the settings it reads.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/editor/editor.h"
#include "app/shell/settings.h"
#include "base/files.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"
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

// The temporary folder as the test program found it, before a test moves TMPDIR into its own:
// the pictures are kept there (outside the repository; a person looks at them).
inline const std::filesystem::path& shots_folder() {
    static const std::filesystem::path folder = std::filesystem::temp_directory_path();
    return folder;
}

// Waits until the compositor shows most of the element in its colour, then keeps the picture as
// `png` in the shots folder.
inline void keep_screenshot(ui::host::Window& w, const std::string& png_name, const std::string& selector,
                            ui::host::testing::Colour colour) {
    const auto png = shots_folder() / png_name;
    auto shot = ui::host::testing::screenshot_showing(w, png, selector, colour);
    EXPECT_TRUE(shot) << shot.error().text;
    std::printf("screenshot: %s\n", png.c_str());
}

}  // namespace window_test
