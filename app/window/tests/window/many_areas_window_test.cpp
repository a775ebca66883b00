// A take whose hidden areas an assistant saved one per frame, opened in the real window with the
// product's stylesheet: the stage holds only the areas near the playhead and the timeline a lane
// of a few items, the area at the current moment covers the picture, Space plays the take on
// past the stretch whose areas the stage held, and a click on the lane chooses the area there.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/editor/preview/stage_masks.h"
#include "app/mcp/call.h"
#include "app/window/start.h"
#include "app/window/tests/environment.h"
#include "app/window/tests/window/editor_take.h"
#include "base/process.h"
#include "core/events.h"
#include "core/project.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"

namespace fs = std::filesystem;
namespace drive = ui::host::testing;
using namespace std::chrono_literals;
using quillora_core::events::EventLog;
using quillora_core::project::Project;

namespace {

using namespace quillora::window_tests;

constexpr double seconds = 40;
constexpr int objects = 3;  // followed at once, each with an area on every frame

bool make_silent_recording(const fs::path& out) {
    base::process::Command c;
    c.argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
              "testsrc2=size=640x360:rate=30:duration=" + std::to_string(int(seconds)), "-c:v", "libx264", "-preset",
              "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart", out.string()};
    c.timeout = std::chrono::seconds(120);
    auto done = base::process::run(c);
    return done && done->ok();
}

// The areas of `objects` boxes drifting slowly, one per frame each, as an assistant hiding
// moving things would add them.
desktop_kit::mcp::Json areas() {
    auto add = desktop_kit::mcp::Json::array();
    for (int f = 0; f < int(seconds * 30) - 3; ++f) {
        const double t = f / 30.0;
        for (int o = 0; o < objects; ++o)
            add.push_back({{"start", t}, {"end", t + 1 / 30.0}, {"x", 0.05 + 0.3 * o + 0.1 * t / seconds},
                           {"y", 0.3}, {"w", 0.2}, {"h", 0.3}});
    }
    return add;
}

// The index of a stage area the player shows now, or -1.
std::string shown_area(ui::host::Window& w) {
    return text_of(w, "(() => { const m = [...document.querySelectorAll('#tw-masks .mask')]"
                      ".find(e => getComputedStyle(e).display === 'block'); return m ? m.dataset.index : '-1'; })()");
}

}  // namespace

TEST(ManyAreasWindow, ATakeWithAnAreaOnEveryFrameOpensDrawsAndPlays) {
    window_tests::reset();
    const fs::path take = window_tests::environment().library / "2026-06-02 10.00.00";
    fs::create_directories(take);
    ASSERT_TRUE(make_silent_recording(take / "screen.mov"));
    EventLog log;
    for (int i = 0; i <= int(seconds * 10); ++i) log.cursor.push_back({i * 0.1, 0.5f, 0.9f});
    ASSERT_TRUE(quillora_core::events::save(log, take / "events.json"));
    ASSERT_TRUE(Project::create(640, 360, log, seconds).save(take / "project.json"));
    auto saved_areas = quillora::mcp::run("set_masks", {{"take", take.string()}, {"add", areas()}});
    ASSERT_TRUE(saved_areas) << saved_areas.error().text;
    const size_t count = saved(take).masks.size();
    ASSERT_GT(count, 3000u);

    auto opened = ui::host::open(quillora::window_settings(), quillora::window_root());
    ASSERT_TRUE(opened) << opened.error().text;
    auto& w = **opened;
    ASSERT_TRUE(ui::host::run_until([&] { return ui::host::page_ready(w); }, drive::page_wait));
    ASSERT_TRUE(drive::wait_for(w, "!!(document.querySelector('.editor #tw-stage') && window.tw && window.tw.track && "
                                   "window.tw.track.frames && window.tw.send)"));
    ASSERT_TRUE(drive::wait_for(w, "(v => v.readyState >= 2 && v.dataset.primed && !v.seeking)(document.getElementById('tw-video'))"));
    // A few hundred of the areas on the stage, and a lane of a few items.
    const double on_stage = number_of(w, "document.querySelectorAll('#tw-masks .mask').length");
    EXPECT_GT(on_stage, 0);
    EXPECT_LT(on_stage, double(count) / 4) << "of " << count;
    EXPECT_LE(number_of(w, "document.querySelectorAll('.timeline .mask-span').length"), 3);

    // Real keys: 14 s ahead (twice 5 s with Shift, then 4 × 1 s), where no area of the first 10 s is held.
    ASSERT_TRUE(drive::click(w, "#tw-time"));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(drive::chord("Right", false, true));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(drive::press("Right"));
    ASSERT_TRUE(drive::wait_for(w, "Math.abs(document.getElementById('tw-video').currentTime - 14) < 0.3"))
        << number_of(w, "document.getElementById('tw-video').currentTime");
    EXPECT_TRUE(drive::wait_for(w, "[...document.querySelectorAll('#tw-masks .mask')].every(m => Number(m.dataset.until) > 10)"));

    // Space plays on past 16 s, the next stretch's areas come, and Space pauses.
    ASSERT_TRUE(drive::press("space"));
    ASSERT_TRUE(drive::wait_for(w, "document.getElementById('tw-video').currentTime > 16.3"))
        << "the picture stood at " << number_of(w, "document.getElementById('tw-video').currentTime");
    ASSERT_TRUE(drive::press("space"));
    ASSERT_TRUE(drive::wait_for(w, "document.getElementById('tw-video').paused"));
    const std::string ahead = std::to_string(quillora::editor::stage_window(16.3).until - 1);
    EXPECT_TRUE(drive::wait_for(w, "[...document.querySelectorAll('#tw-masks .mask')].some(m => Number(m.dataset.from) > " +
                                       ahead + ")"));

    // The area at that moment covers the picture with its solid fill.
    std::string index;
    ASSERT_TRUE(ui::host::run_until([&] { return (index = shown_area(w)) != "-1"; }, drive::page_wait));
    auto shot = drive::screenshot_showing(w, fs::current_path() / "many_areas_window.png",
                                          "#tw-masks .mask[data-index=\"" + index + "\"]", {24, 24, 27});
    EXPECT_TRUE(shot) << shot.error().text;

    // A click on the lane chooses the area at that moment of the take.
    ASSERT_TRUE(drive::click(w, ".timeline .mask-span.group"));
    EXPECT_TRUE(drive::wait_for(w, "document.querySelector('.inspector h2').textContent.startsWith('Hidden area ')"))
        << text_of(w, "document.querySelector('.inspector h2').textContent");
    EXPECT_TRUE(drive::wait_for(w, "!!document.querySelector('#tw-masks .mask.selected') && "
                                   "!!document.querySelector('.timeline .mask-span.selected')"));
}
