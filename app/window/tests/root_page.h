#pragma once
// The root view in an in-memory page over the temporary environment, with the faked desktop and
// the window's shared signals in hand; and takes made on disk as the capture would leave them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/takes.h"
#include "app/window/tests/environment.h"
#include "app/window/tests/fake_platform.h"
#include "app/window/views/app.h"
#include "app/window/views/window_state.h"
#include "ui/page.h"

namespace window_tests {

struct RootPage {
    FakeDesktop desktop;
    std::optional<quillora::views::WindowState> state;
    std::unique_ptr<ui::Page> page;

    explicit RootPage(std::function<void(FakeDesktop&)> prepare = {}) {
        if (prepare) prepare(desktop);
        quillora::views::StateProbe probe{[this](const quillora::views::WindowState& s) { state = s; }};
        page = std::make_unique<ui::Page>(
            ui::provide(desktop.calls(), ui::provide(probe, ui::component(quillora::views::App))));
        page->settle();
    }
    ui::Page& operator*() { return *page; }
    ui::Page* operator->() { return page.get(); }
};

// A take folder in the library with a sparse "screen.mov" of `bytes` and, unless `duration` is
// none, the project document a recording of that length and size gets.
inline std::filesystem::path make_take(const std::string& name, std::optional<double> duration = 10,
                                       uint64_t bytes = 5, uint32_t width = 1920, uint32_t height = 1080) {
    auto dir = environment().library / name;
    std::filesystem::create_directories(dir);
    { std::ofstream touch(dir / "screen.mov"); }
    std::filesystem::resize_file(dir / "screen.mov", bytes);
    if (duration) {
        auto made = quillora::takes::create_project({dir, *duration, 0, *duration, width, height});
        EXPECT_TRUE(made) << (made ? "" : made.error().text);
    }
    return dir;
}

}  // namespace window_tests
