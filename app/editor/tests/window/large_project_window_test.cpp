// A large project read again in a real window: while the window reads and parses it, the page's
// questions are answered as quickly as ever, never held for as long as the parse takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/editor/editor.h"
#include "app/editor/preview/tests/window/preview_stage.h"
#include "app/editor/tests/take_fixture.h"
#include "app/editor/tests/window/editor_root.h"
#include "base/testing/temp_folder.h"
#include "core/mask.h"
#include "ui/host/tests/window_fixture.h"

using namespace window_test;
using namespace std::chrono_literals;
namespace drive = ui::host::testing;
namespace fs = std::filesystem;
using quillora_core::mask::Cover;
using quillora_core::mask::Mask;
using Clock = std::chrono::steady_clock;
using quillora_core::project::Project;

TEST(LargeProjectWindow, ReadingItAgainNeverHoldsTheWindow) {
    test_support::TempFolder folder;
    test_support::ScopedEnv tmp("TMPDIR", folder.path.string());
    test_support::ScopedEnv config("XDG_CONFIG_HOME", (folder / "config").string());
    test_support::ScopedEnv library("ORVANDEL_LIBRARY", (folder / "library").string());
    const fs::path take = folder / "Take";
    fs::create_directories(take);
    auto made = preview_test::make_take(take, 640, 360, 4);
    ASSERT_TRUE(made);
    // An area on every frame of nearly three hours: tens of megabytes of text.
    Project large = *made;
    const size_t count = 300'000;
    large.duration = 2 + static_cast<double>(count) / 30.0;
    large.masks.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const double t = 1 + static_cast<double>(i) / 30.0;
        large.masks.push_back(Mask::create(0.1f + 0.2f * float(i % 7) / 7.0f, 0.4f, 0.1f, 0.1f,
                                           i % 2 ? Cover::Blur : Cover::Solid, t, t + 0.1, large.duration));
    }
    const fs::path file = take / "project.json";
    ASSERT_TRUE(large.save(file));
    editor_test::set_time(file, 1'700'000'000);
    // What one read and parse takes on this machine now.
    auto parse = Clock::duration::max();
    for (int i = 0; i < 3; ++i) {
        const auto from = Clock::now();
        ASSERT_TRUE(Project::load(file));
        parse = std::min(parse, Clock::now() - from);
    }
    std::printf("%.1f MB parsed in %.2f s\n", double(fs::file_size(file)) / 1e6,
                std::chrono::duration<double>(parse).count());

    ui::Signal<quillora::settings::Settings> settings{quillora::settings::Settings{}};
    auto w = open_main(ui::component(EditorRoot, {take, settings}), {},
                       ui::WindowSettings{.title = "Large", .width = 1280, .height = 820, .background = {24, 24, 27}});
    ASSERT_TRUE(w);
    ASSERT_TRUE(drive::wait_for(*w, "!!(window.tw && window.tw.send) && !!document.querySelector('.timeline .mask-span')"));
    ui::host::run_until([] { return false; }, 1s);

    // Touched by another program: read again at the next look, within two seconds.
    editor_test::Opens opens(file);
    editor_test::set_time(file, 1'700'000'100);
    auto slowest = Clock::duration::zero();
    const auto until = Clock::now() + 3s + 2 * parse;
    while (Clock::now() < until) {
        const auto from = Clock::now();
        ASSERT_TRUE(drive::query(*w, "1"));
        slowest = std::max(slowest, Clock::now() - from);
    }
    std::printf("slowest answer while it was read: %.3f s\n", std::chrono::duration<double>(slowest).count());
    EXPECT_GT(opens.count(), 0u) << "the project was not read again";
    EXPECT_LT(slowest, parse / 2) << "the window was held while the project was read";
    ui::host::close(*w);
}
