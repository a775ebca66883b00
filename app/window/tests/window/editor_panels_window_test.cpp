// The zoom, hidden-area and clip panels in the real window, on a recorded take opened as the
// application opens it: the first zoom retimed in the preview and rescaled with the pointer, a
// hidden area dragged on the stage and blurred, and the middle of three clips left out of
// playback.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "app/window/start.h"
#include "app/window/tests/window/editor_take.h"
#include "app/window/tests/environment.h"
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


bool heading_is(ui::host::Window& w, const std::string& text) {
    return drive::wait_for(w, "document.querySelector('.inspector h2').textContent === '" + text + "'");
}

// The page's top-left corner on the screen, found from an element's centre.
ui::host::Point page_origin(ui::host::Window& w, const std::string& selector) {
    auto centre = drive::centre_of(w, selector);
    EXPECT_TRUE(centre) << selector;
    if (!centre) return {};
    const std::string box = "document.querySelector('" + selector + "').getBoundingClientRect()";
    return {centre->x - (number_of(w, box + ".left") + number_of(w, box + ".width") / 2),
            centre->y - (number_of(w, box + ".top") + number_of(w, box + ".height") / 2)};
}

// The button reading `text` in the buttons row of the side column's first panel, as a selector.
std::string panel_button(ui::host::Window& w, const std::string& text) {
    const std::string row = ".inspector > div:first-child .buttons";
    const double n = number_of(w, "[...document.querySelector('" + row + "').children].findIndex(b => b.textContent === '" +
                                      text + "')");
    EXPECT_GE(n, 0) << text;
    return row + " > button:nth-child(" + std::to_string(static_cast<int>(n) + 1) + ")";
}

const char* const scale_now =
    "parseFloat((document.getElementById('tw-video').style.transform.match(/scale\\(([0-9.e-]+)\\)/) || [0, 0])[1])";

}  // namespace

TEST(EditorPanelsWindow, ZoomHiddenAreaAndClip) {
    window_tests::reset();
    const fs::path take = window_tests::environment().library / "2026-06-02 10.00.00";
    fs::create_directories(take);
    ASSERT_TRUE(make_recording(take / "screen.mov"));
    EventLog log;
    for (int i = 0; i <= 100; ++i) log.cursor.push_back({i * 0.1, 0.3f + 0.004f * static_cast<float>(i), 0.4f});
    log.clicks = {{1, 0.3f, 0.4f}, {8.5, 0.64f, 0.4f}};
    ASSERT_TRUE(quillora_core::events::save(log, take / "events.json"));
    const Project created = Project::create(1280, 720, log, 10);
    ASSERT_EQ(created.zooms.size(), 2u);
    ASSERT_TRUE(created.save(take / "project.json"));

    auto opened = ui::host::open(quillora::window_settings(), quillora::window_root());
    ASSERT_TRUE(opened) << opened.error().text;
    auto& w = **opened;
    ASSERT_TRUE(ui::host::run_until([&] { return ui::host::page_ready(w); }, drive::page_wait));
    ASSERT_TRUE(drive::wait_for(w, "!!document.querySelector('.editor #tw-stage')"));
    ASSERT_TRUE(drive::wait_for(w, "!!(window.tw && window.tw.track && window.tw.send)"));
    ASSERT_TRUE(drive::wait_for(w, "document.getElementById('tw-video').readyState >= 1"));
    const std::string video_time = "document.getElementById('tw-video').currentTime";

    // The first zoom: to its start, one step on, and its factor dragged up while held.
    ASSERT_TRUE(drive::click(w, ".timeline .zoom"));
    ASSERT_TRUE(heading_is(w, "Zoom 1")) << text_of(w, "document.querySelector('.inspector h2').textContent");
    ASSERT_TRUE(drive::click(w, panel_button(w, "Go to start")));
    EXPECT_TRUE(drive::wait_for(w, "Math.abs(" + video_time + " - " + std::to_string(created.zooms[0].start) + ") < 0.05"))
        << number_of(w, video_time);
    ASSERT_TRUE(drive::press("Right"));
    EXPECT_TRUE(drive::wait_for(w, "Math.abs(" + video_time + " - 1.2) < 0.05")) << number_of(w, video_time);
    ASSERT_TRUE(drive::wait_for(w, scale_now + std::string(" > 1")));
    const double scale_before = number_of(w, scale_now);

    const std::string zoom_range =
        "[...document.querySelectorAll('.inspector label.field')].find(f => f.querySelector('.row span').textContent"
        " === 'Zoom').querySelector('input').getBoundingClientRect()";
    const auto at = page_origin(w, ".inspector h2");
    const double rx = at.x + number_of(w, zoom_range + ".left"), rw = number_of(w, zoom_range + ".width");
    const double ry = at.y + number_of(w, zoom_range + ".top") + number_of(w, zoom_range + ".height") / 2;
    const double thumb = rx + 8 + (rw - 16) * (1.8 - 1.1) / (4 - 1.1);
    ASSERT_TRUE(drive::move_pointer({thumb, ry}));
    ASSERT_TRUE(drive::left_button(true));
    for (int i = 1; i <= 10; ++i) ASSERT_TRUE(drive::move_pointer({thumb + (rx + rw + 20 - thumb) * i / 10, ry}));
    EXPECT_TRUE(drive::wait_for(w, scale_now + (" > " + std::to_string(scale_before * 1.5))))
        << number_of(w, scale_now) << " from " << scale_before;
    EXPECT_EQ(saved(take).zooms[0].scale, 1.8f);  // nothing written while held
    ASSERT_TRUE(drive::left_button(false));
    EXPECT_TRUE(saved_until(take, [](const Project& p) { return p.zooms[0].scale == 4.0f; }));
    // Keys reach the player once no input has focus.
    ASSERT_TRUE(drive::click(w, ".inspector h2"));
    ASSERT_TRUE(drive::chord("z", true, false));
    EXPECT_TRUE(saved_until(take, [](const Project& p) { return p.zooms[0].scale == 1.8f; }));

    // A hidden area from the playhead, dragged 100 px to the right on the stage, then blurred.
    ASSERT_TRUE(drive::press("Escape"));
    ASSERT_TRUE(heading_is(w, "Style"));
    ASSERT_TRUE(drive::click(w, ".transport button[title^='H ']"));  // + Hide
    ASSERT_TRUE(heading_is(w, "Hidden area 1")) << text_of(w, "document.querySelector('.inspector h2').textContent");
    ASSERT_TRUE(saved_until(take, [](const Project& p) { return p.masks.size() == 1; }));
    const float x_before = saved(take).masks[0].x;
    const double video_width = number_of(w, "document.getElementById('tw-video').getBoundingClientRect().width");
    auto box = drive::centre_of(w, "#tw-masks .mask");
    ASSERT_TRUE(box);
    ASSERT_TRUE(drive::drag(*box, {box->x + 100, box->y}, 10));
    EXPECT_TRUE(saved_until(take, [&](const Project& p) {
        return std::abs(p.masks[0].x - x_before - 100 / video_width) <= 0.01;
    })) << saved(take).masks[0].x << " from " << x_before << " over " << video_width;
    ASSERT_TRUE(drive::chord("z", true, false));  // one step takes the whole drag back
    EXPECT_TRUE(saved_until(take, [&](const Project& p) { return p.masks.size() == 1 && p.masks[0].x == x_before; }));
    ASSERT_TRUE(drive::chord("z", true, true));
    EXPECT_TRUE(saved_until(take, [&](const Project& p) { return p.masks.size() == 1 && p.masks[0].x != x_before; }));
    ASSERT_TRUE(heading_is(w, "Hidden area 1"));
    ASSERT_TRUE(drive::click(w, ".mask-panel .segmented button:nth-child(2)"));  // Blur
    EXPECT_TRUE(drive::wait_for(w, "document.querySelector('.timeline .mask-span').textContent === 'Blur'"));
    EXPECT_TRUE(saved_until(take, [](const Project& p) { return p.masks[0].cover == quillora_core::mask::Cover::Blur; }));

    // Two splits from timeline drags, the middle clip left out.
    ASSERT_TRUE(drive::press("Escape"));
    ASSERT_TRUE(heading_is(w, "Style"));
    const auto origin = page_origin(w, "#tw-timeline");
    const std::string timeline = "document.getElementById('tw-timeline').getBoundingClientRect()";
    auto seek_to = [&](double fraction) {
        // Measured each time: a message line under the timeline moves it.
        const double left = number_of(w, timeline + ".left"), width = number_of(w, timeline + ".width");
        const double lane_y = origin.y + number_of(w, timeline + ".top") + 47;
        EXPECT_TRUE(drive::drag({origin.x + left + width * (fraction - 0.05), lane_y},
                                {origin.x + left + width * fraction, lane_y}, 5));
        EXPECT_TRUE(drive::wait_for(w, "Math.abs(" + video_time + " - " + std::to_string(fraction * 10) + ") <= 0.3"))
            << number_of(w, video_time);
        // The player reports where it stands before a button acts on it.
        ui::host::run_until([] { return false; }, 500ms);
    };
    seek_to(0.4);
    ASSERT_TRUE(drive::click(w, ".transport button[title^='S ']"));  // Split
    ASSERT_TRUE(saved_until(take, [](const Project& p) { return p.splits.size() == 1; }));
    // Once more in the same place: refused under the timeline, until a split elsewhere works.
    ASSERT_TRUE(drive::click(w, ".transport button[title^='S ']"));
    EXPECT_TRUE(drive::wait_for(w, "(document.querySelector('.canvas > p.error') || {}).textContent === "
                                   "'Too close to the start, the end or another split to split here.'"))
        << text_of(w, "(document.querySelector('.canvas > p.error') || {}).textContent");
    seek_to(0.6);
    ASSERT_TRUE(drive::click(w, ".transport button[title^='S ']"));
    ASSERT_TRUE(saved_until(take, [](const Project& p) { return p.splits.size() == 2; }));
    EXPECT_TRUE(drive::wait_for(w, "!document.querySelector('.canvas > p.error')"))
        << text_of(w, "(document.querySelector('.canvas > p.error') || {}).textContent");
    ASSERT_TRUE(drive::click(w, ".timeline .clips .clip:nth-child(2)"));
    ASSERT_TRUE(heading_is(w, "Clip 2")) << text_of(w, "document.querySelector('.inspector h2').textContent");
    ASSERT_TRUE(drive::click(w, panel_button(w, "Remove")));
    ASSERT_TRUE(saved_until(take, [](const Project& p) { return p.removed.size() == 1; }));
    const auto removed = saved(take).removed[0];
    EXPECT_NEAR(removed.first, 4, 0.3);
    EXPECT_NEAR(removed.second, 6, 0.3);
    EXPECT_TRUE(drive::wait_for(w, "!!document.querySelector('.timeline .clip.removed.selected')"));

    // Playing from 3 s: no tick inside the removed clip, and playback goes on after it.
    seek_to(0.3);
    ASSERT_EQ(text_of(w, "(() => { const send = window.tw.send; window.ticks = [];"
                         " window.tw.send = function (m) { if (m && m.kind === 'tick') window.ticks.push(m.t);"
                         " return send.apply(this, arguments); }; return 'ok'; })()"),
              "ok");
    ASSERT_TRUE(drive::click(w, ".transport .play"));
    EXPECT_TRUE(drive::wait_for(w, video_time + " > " + std::to_string(removed.second + 0.5)))
        << number_of(w, video_time) << " " << video_state(w);
    ASSERT_TRUE(drive::click(w, ".transport .play"));
    const double inside = number_of(w, "window.ticks.filter(t => t > " + std::to_string(removed.first + 0.05) +
                                           " && t < " + std::to_string(removed.second - 0.05) + ").length");
    EXPECT_EQ(inside, 0) << text_of(w, "JSON.stringify(window.ticks)");
    EXPECT_GT(number_of(w, "Math.max(...window.ticks)"), removed.second);

    // The picture: the blurred area on the stage, the removed clip on the timeline.
    seek_to(0.2);
    ASSERT_TRUE(drive::click(w, ".timeline .mask-span"));
    ASSERT_TRUE(heading_is(w, "Hidden area 1"));
    // The pointer rests on the blank canvas under the stage, so no tooltip covers the timeline.
    const std::string stage = "document.getElementById('tw-stage').getBoundingClientRect()";
    ASSERT_TRUE(drive::move_pointer({origin.x + number_of(w, stage + ".left") + 20,
                                     origin.y + number_of(w, stage + ".bottom") + 30}));
    EXPECT_TRUE(drive::wait_for(w, "!document.querySelector('.timeline .mask-span:hover')"));
    ui::host::run_until([] { return false; }, 500ms);  // the tooltip hides, the next frame reaches the screen
    auto picture = drive::screenshot(w, fs::current_path() / "editor_panels_window.png");
    ASSERT_TRUE(picture) << picture.error().text;
}
