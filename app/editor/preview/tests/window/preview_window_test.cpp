// The preview player in a real window with the application's stylesheet: keys typed through the
// X server reach the document, a hidden area is dragged with the pointer, typing in a text field
// sends no key, and a take played to its end goes back where a key sends it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "app/editor/preview/tests/window/preview_stage.h"
#include "base/process.h"
#include "base/testing/temp_folder.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"
#include "ui/ui.h"

using namespace std::chrono_literals;
using namespace quillora::editor;
namespace drive = ui::host::testing;
using quillora_core::events::EventLog;

namespace {

bool make_recording(const std::filesystem::path& out) {
    base::process::Command c;
    c.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
              "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=10",
              "-f", "lavfi", "-i", "sine=f=440:sample_rate=48000:duration=10",
              "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
              "-movflags", "+faststart", out.string()};
    c.timeout = std::chrono::seconds(120);
    auto done = base::process::run(c);
    return done && done->ok();
}

Project saved(const std::filesystem::path& folder) { return Project::load(folder / "project.json").value_or(Project{}); }

// Runs the window until the saved document passes `test`.
template <class F>
bool saved_until(const std::filesystem::path& folder, F test, std::chrono::milliseconds limit = drive::page_wait) {
    return ui::host::run_until([&] { return test(saved(folder)); }, limit);
}

// The stage in a window 1000 px wide, once the page's player has its track and the video its
// metadata; none when it didn't come to that.
std::shared_ptr<ui::host::Window> open_stage(const preview_test::StageProps& props, int height) {
    ui::WindowSettings settings;
    settings.title = "Preview";
    settings.width = 1000;
    settings.height = height;
    auto opened = ui::host::open(settings, ui::component(preview_test::Stage, props), {});
    EXPECT_TRUE(opened) << opened.error().text;
    if (!opened) return nullptr;
    auto& w = **opened;
    if (!ui::host::run_until([&] { return ui::host::page_ready(w); }, drive::page_wait) ||
        !drive::wait_for(w, "!!(window.tw && window.tw.track && window.tw.send)") ||
        !drive::wait_for(w, "document.getElementById('tw-video').readyState >= 1") ||
        !preview_test::point_at_stage(w))
        return nullptr;
    return *opened;
}

}  // namespace

TEST(PreviewWindow, KeysADragAndTextFields) {
    test_support::TempFolder take;
    ASSERT_TRUE(make_recording(take / "screen.mov"));
    Project project;
    project.duration = 10;
    project.width = 1280;
    project.height = 720;
    project.masks = {{0, 10, 0.1f, 0.1f, 0.2f, 0.2f}};
    ASSERT_TRUE(project.save(take / "project.json"));
    auto log = std::make_shared<const EventLog>(EventLog{{{0, 0.5f, 0.5f}, {10, 0.6f, 0.4f}}, {}});

    auto opened = open_stage({take.path, project, log, nullptr, true}, 760);
    ASSERT_TRUE(opened);
    auto& w = *opened;

    // "z" adds a zoom at the playhead; Control+Z takes it away, Control+Shift+Z brings it back.
    ASSERT_TRUE(drive::press("z"));
    EXPECT_TRUE(saved_until(take.path, [](const Project& p) { return p.zooms.size() == 1; }));
    ASSERT_TRUE(drive::chord("z", true, false));
    EXPECT_TRUE(saved_until(take.path, [](const Project& p) { return p.zooms.empty(); }));
    ASSERT_TRUE(drive::chord("z", true, true));
    EXPECT_TRUE(saved_until(take.path, [](const Project& p) { return p.zooms.size() == 1; }));

    // A real drag moves the hidden area, saved once.
    const auto before = saved(take.path).masks.at(0);
    auto from = drive::centre_of(w, ".mask");
    ASSERT_TRUE(from) << from.error().text;
    ASSERT_TRUE(drive::drag(*from, {from->x + 120, from->y + 60}));
    EXPECT_TRUE(saved_until(take.path, [&](const Project& p) { return p.masks.at(0).x != before.x; }));
    const auto after = saved(take.path).masks.at(0);
    EXPECT_GT(after.x, before.x + 0.05f);
    EXPECT_GT(after.y, before.y + 0.03f);
    EXPECT_FLOAT_EQ(after.w, before.w);
    EXPECT_TRUE(drive::wait_for(w, "document.querySelector('.mask').classList.contains('selected')"));

    // Keys typed into a text field stay there.
    const size_t zooms = saved(take.path).zooms.size();
    ASSERT_TRUE(drive::click(w, ".field"));
    ASSERT_TRUE(drive::wait_for(w, "document.activeElement === document.querySelector('.field')"));
    ASSERT_TRUE(drive::type("zsh"));
    EXPECT_TRUE(drive::wait_for(w, "document.querySelector('.field').value === 'zsh'"));
    ui::host::run_until([] { return false; }, 500ms);
    EXPECT_EQ(saved(take.path).zooms.size(), zooms);
    EXPECT_TRUE(saved(take.path).splits.empty());

    // Seek into the zoom and take a picture of the stage.
    ASSERT_TRUE(drive::query(w, "window.tw.seek(1.5), true"));
    EXPECT_TRUE(drive::wait_for(w, "Math.abs(document.getElementById('tw-video').currentTime - 1.5) < 0.05"));
    EXPECT_TRUE(drive::wait_for(w, "document.getElementById('tw-time').textContent === '0:01'"));
    ui::host::run_until([] { return false; }, 1s);
    // The card's middle shows the recording, not the gradient or the dark window.
    const drive::Colour window_colour{24, 24, 27};
    auto middle = [](const drive::Picture& p) { return p.at(p.width / 2, 280); };
    auto picture = drive::screenshot_until(w, std::filesystem::current_path() / "editor_preview_window.png",
                                           [&](const drive::Picture& p) { return middle(p) != window_colour; });
    ASSERT_TRUE(picture) << picture.error().text;
    EXPECT_NE(drive::text_of(middle(*picture)), drive::text_of(window_colour));
}

// A take played to its end and standing there: a key sends it back, the picture and the time
// follow, and it plays on from there.
TEST(PreviewWindow, ATakePlayedToItsEndGoesBackWhereAKeySendsIt) {
    test_support::TempFolder take;
    auto project = preview_test::make_take(take.path, 640, 360, 3);
    ASSERT_TRUE(project);
    auto log = std::make_shared<const EventLog>(preview_test::pointer_path(3));
    auto opened = open_stage({take.path, *project, log, nullptr}, 700);
    ASSERT_TRUE(opened);
    auto& w = *opened;
    ASSERT_TRUE(drive::wait_for(w, "document.getElementById('tw-video').readyState >= 2"));
    const std::string state = "(v => ({t: v.currentTime, paused: v.paused, ended: v.ended, seeking: v.seeking, "
                              "ready: v.readyState}))(document.getElementById('tw-video'))";

    ASSERT_TRUE(drive::press("space"));
    ASSERT_TRUE(drive::wait_for(w, "document.getElementById('tw-video').ended", 90s)) << drive::query(w, state)->dump();
    ASSERT_TRUE(drive::wait_for(w, "document.getElementById('tw-time').textContent === '0:03'"));
    ASSERT_TRUE(drive::press("Left"));
    EXPECT_TRUE(drive::wait_for(w, "(v => !v.seeking && Math.abs(v.currentTime - 2) < 0.05 && v.readyState >= 2)"
                                   "(document.getElementById('tw-video'))"))
        << drive::query(w, state)->dump();
    EXPECT_TRUE(drive::wait_for(w, "document.getElementById('tw-time').textContent === '0:02'"));
    EXPECT_EQ(*drive::query(w, "document.getElementById('tw-video').paused"), true);
    ASSERT_TRUE(drive::press("space"));
    // Its last second may pass between two looks on a busy machine: having reached the end again
    // also shows it played on.
    EXPECT_TRUE(drive::wait_for(w, "document.getElementById('tw-video').ended || (window.tw.sent.playing && window.tw.sent.t > 2.3)", 90s))
        << drive::query(w, state)->dump();
    ui::host::close(w);
}
