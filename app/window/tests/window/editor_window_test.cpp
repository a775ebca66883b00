// The editor screen in the real window, opened as the application opens it on a takes library
// holding one recorded take: the recording plays over loopback, a drag on the timeline seeks, a
// key adds a zoom there, the padding slider is dragged with the pointer, undo and redo come by
// key chords, a swatch paints the stage, and another program's change of the take shows.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "app/window/start.h"
#include "app/window/tests/window/editor_take.h"
#include "app/window/tests/environment.h"
#include "app/window/tests/window/waits.h"
#include "base/files.h"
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


// The page's top-left corner on the screen, found from an element's centre.
ui::host::Point page_origin(ui::host::Window& w, const std::string& selector) {
    auto centre = drive::centre_of(w, selector);
    EXPECT_TRUE(centre) << selector;
    if (!centre) return {};
    const std::string box = "document.querySelector('" + selector + "').getBoundingClientRect()";
    return {centre->x - (number_of(w, box + ".left") + number_of(w, box + ".width") / 2),
            centre->y - (number_of(w, box + ".top") + number_of(w, box + ".height") / 2)};
}

const char* const padding_value = "[...document.querySelectorAll('label.field')].find(f => f.querySelector('.row span')"
                                  ".textContent === 'Padding')";

bool has_zoom_at(const Project& p, double t) {
    for (const auto& z : p.zooms)
        if (std::abs(z.start - t) < 0.4) return true;
    return false;
}

}  // namespace

TEST(EditorWindow, EditsATakeWithThePointerAndKeys) {
    window_tests::reset();
    const fs::path take = window_tests::environment().library / "2026-06-01 10.00.00";
    fs::create_directories(take);
    ASSERT_TRUE(make_recording(take / "screen.mov"));
    EventLog log;
    for (int i = 0; i <= 100; ++i)
        log.cursor.push_back({i * 0.1, 0.3f + 0.004f * static_cast<float>(i), 0.4f});
    log.clicks = {{1, 0.3f, 0.4f}, {8.5, 0.64f, 0.4f}};
    ASSERT_TRUE(quillora_core::events::save(log, take / "events.json"));
    const Project created = Project::create(1280, 720, log, 10);
    ASSERT_TRUE(created.save(take / "project.json"));
    const auto gradient = created.style.background;

    auto opened = ui::host::open(quillora::window_settings(), quillora::window_root());
    ASSERT_TRUE(opened) << opened.error().text;
    auto& w = **opened;
    ASSERT_TRUE(ui::host::run_until([&] { return ui::host::page_ready(w); }, drive::page_wait));
    ASSERT_TRUE(drive::wait_for(w, "!!document.querySelector('.editor #tw-stage')"));
    ASSERT_TRUE(drive::wait_for(w, "!!(window.tw && window.tw.track && window.tw.send)"));
    ASSERT_TRUE(drive::wait_for(w, "document.getElementById('tw-video').readyState >= 1"));
    // The recording from its file, held open by the window.
    const std::string src = text_of(w, "document.getElementById('tw-video').getAttribute('src')");
    ASSERT_TRUE(src.starts_with("file:///proc/")) << src;
    std::error_code same;
    EXPECT_TRUE(fs::equivalent(src.substr(std::string("file://").size()), take / "screen.mov", same)) << src;
    EXPECT_FALSE(drive::wait_for(w, "!!document.querySelector('.canvas > p.error')", 500ms));

    // A drag along the timeline's empty music lane, from 10 % to 60 % of its width, seeks to 6 s.
    const auto origin = page_origin(w, "#tw-timeline");
    const std::string timeline = "document.getElementById('tw-timeline').getBoundingClientRect()";
    const double left = number_of(w, timeline + ".left"), width = number_of(w, timeline + ".width");
    const double lane_y = origin.y + number_of(w, timeline + ".top") + 47;
    ASSERT_TRUE(drive::drag({origin.x + left + width * 0.1, lane_y}, {origin.x + left + width * 0.6, lane_y}, 10));
    EXPECT_TRUE(drive::wait_for(w, "Math.abs(document.getElementById('tw-video').currentTime - 6) <= 0.3"))
        << number_of(w, "document.getElementById('tw-video').currentTime");
    // The player reports where it stands before the key acts on it.
    ui::host::run_until([] { return false; }, 500ms);

    ASSERT_TRUE(drive::press("z"));
    EXPECT_TRUE(drive::wait_for(w, "document.querySelector('.inspector h2').textContent === 'Zoom 2'"))
        << text_of(w, "document.querySelector('.inspector h2').textContent");
    EXPECT_TRUE(saved_until(take, [](const Project& p) { return has_zoom_at(p, 6); }));
    ASSERT_TRUE(drive::press("Escape"));
    ASSERT_TRUE(drive::wait_for(w, "document.querySelector('.inspector h2').textContent === 'Style'"));

    // The padding thumb dragged to its end: the card shrinks while held, 0.2 is saved on release.
    const double card_before = number_of(w, "document.getElementById('tw-content').getBoundingClientRect().width");
    const std::string range = std::string(padding_value) + ".querySelector('input').getBoundingClientRect()";
    const auto at = page_origin(w, ".inspector h2");
    const double rx = at.x + number_of(w, range + ".left"), rw = number_of(w, range + ".width");
    const double ry = at.y + number_of(w, range + ".top") + number_of(w, range + ".height") / 2;
    const double thumb = rx + 8 + (rw - 16) * 0.3;  // 0.06 of 0 … 0.2, inside the thumb's travel
    ASSERT_TRUE(drive::move_pointer({thumb, ry}));
    ASSERT_TRUE(drive::left_button(true));
    for (int i = 1; i <= 10; ++i) ASSERT_TRUE(drive::move_pointer({thumb + (rx + rw + 20 - thumb) * i / 10, ry}));
    EXPECT_TRUE(drive::wait_for(w, "document.getElementById('tw-content').getBoundingClientRect().width < " +
                                       std::to_string(card_before - 20)))
        << number_of(w, "document.getElementById('tw-content').getBoundingClientRect().width") << " of " << card_before;
    EXPECT_FLOAT_EQ(saved(take).style.padding, 0.06f);  // nothing written while held
    ASSERT_TRUE(drive::left_button(false));
    EXPECT_TRUE(saved_until(take, [](const Project& p) { return p.style.padding == 0.2f; }));

    // Keys reach the player once no input has focus.
    ASSERT_TRUE(drive::click(w, ".inspector h2"));
    ASSERT_TRUE(drive::chord("z", true, false));
    EXPECT_TRUE(saved_until(take, [](const Project& p) { return p.style.padding == 0.06f; }));
    EXPECT_TRUE(drive::wait_for(w, std::string(padding_value) + ".querySelector('.value').textContent === '6%'"));
    ASSERT_TRUE(drive::chord("z", true, true));
    EXPECT_TRUE(saved_until(take, [](const Project& p) { return p.style.padding == 0.2f; }));
    EXPECT_TRUE(drive::wait_for(w, std::string(padding_value) + ".querySelector('.value').textContent === '20%'"));

    // The light swatch paints the stage.
    ASSERT_TRUE(drive::click(w, ".swatches .swatch:nth-child(5)"));
    ASSERT_TRUE(saved_until(take, [](const Project& p) {
        return p.style.background == quillora_core::project::Background(quillora_core::project::Color{"#f4f4f5"});
    }));
    const std::string stage_box = "document.getElementById('tw-stage').getBoundingClientRect()";
    // The picture is of the window's inner area, in the page's pixels.
    const int corner_x = static_cast<int>(number_of(w, stage_box + ".left") + 4);
    const int corner_y = static_cast<int>(number_of(w, stage_box + ".top") + 4);
    const std::array<uint8_t, 3> light{244, 244, 245};
    auto picture = drive::screenshot_until(w, fs::current_path() / "editor_window.png", [&](const drive::Picture& p) {
        const auto c = p.at(corner_x, corner_y);
        for (size_t i = 0; i < 3; ++i)
            if (std::abs(int(c[i]) - int(light[i])) > 3) return false;
        return true;
    });
    ASSERT_TRUE(picture) << picture.error().text;
    const auto corner = picture->at(corner_x, corner_y);
    EXPECT_NEAR(corner[0], 244, 3);
    EXPECT_NEAR(corner[1], 244, 3);
    EXPECT_NEAR(corner[2], 245, 3);
    ASSERT_TRUE(drive::click(w, ".transport button:nth-last-child(2)"));  // Undo
    EXPECT_TRUE(saved_until(take, [&](const Project& p) { return p.style.background == gradient; }));

    // Another program changes the padding: it shows without reopening the take.
    Project outside = saved(take);
    outside.style.padding = 0.1f;
    ASSERT_TRUE(outside.save(take / "project.json"));
    EXPECT_TRUE(drive::wait_for(w, std::string(padding_value) + ".querySelector('.value').textContent === '10%'"));

    const Project last = saved(take);
    EXPECT_TRUE(has_zoom_at(last, 6));
    EXPECT_FLOAT_EQ(last.style.padding, 0.1f);
    EXPECT_EQ(last.style.background, gradient);
}
