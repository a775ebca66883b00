// A dialog opened over the editor leaves it where the person left it. In the real window, with
// the playhead moved by a drag along the timeline and the side column scrolled down to the
// export panel, the delete dialog and the export's name dialog are opened by real clicks and
// closed with Escape: the video stands where it stood and the column does not move.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/window/start.h"
#include "app/window/tests/environment.h"
#include "app/window/tests/window/editor_take.h"
#include "app/window/tests/window/waits.h"
#include "core/events.h"
#include "core/project.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"

namespace fs = std::filesystem;
namespace drive = ui::host::testing;
using namespace std::chrono_literals;
using namespace quillora::window_tests;
using window_tests::pause_for;

namespace {

const std::string video_time = "document.getElementById('tw-video').currentTime";
const std::string column_scroll = "document.querySelector('.inspector').scrollTop";

void shoot(ui::host::Window& w, const std::string& name) {
    const fs::path png = fs::absolute("editor-in-place-" + name + ".png");
    auto shot = drive::screenshot(w, png);
    EXPECT_TRUE(shot) << shot.error().text;
    std::printf("screenshot: %s\n", png.c_str());
}

}  // namespace

TEST(EditorInPlaceWindow, DialogsLeaveThePlayheadAndTheColumnWhereTheyWere) {
    window_tests::reset();
    const fs::path take = window_tests::environment().library / "2026-06-03 10.00.00";
    ASSERT_TRUE(make_still_take(take));

    auto opened = ui::host::open(quillora::window_settings(), quillora::window_root());
    ASSERT_TRUE(opened) << opened.error().text;
    auto& w = **opened;
    ASSERT_TRUE(ui::host::run_until([&] { return ui::host::page_ready(w); }, drive::page_wait));
    ASSERT_TRUE(drive::wait_for(w, "!!(window.tw && window.tw.track && window.tw.send)"));
    ASSERT_TRUE(drive::wait_for(w, "document.getElementById('tw-video').readyState >= 1"));

    // A drag along the timeline's empty music lane, from 10 % to 60 % of its width: 6 s.
    auto centre = drive::centre_of(w, "#tw-timeline");
    ASSERT_TRUE(centre) << centre.error().text;
    const std::string box = "document.getElementById('tw-timeline').getBoundingClientRect()";
    const double width = number_of(w, box + ".width");
    const double left = centre->x - width / 2, y = centre->y - number_of(w, box + ".height") / 2 + 47;
    ASSERT_TRUE(drive::drag({left + width * 0.1, y}, {left + width * 0.6, y}, 10));
    ASSERT_TRUE(drive::wait_for(w, "Math.abs(" + video_time + " - 6) <= 0.3")) << number_of(w, video_time);
    pause_for(500ms);  // the player has reported where it stands
    const double at = number_of(w, video_time);
    const std::string clock = text_of(w, "document.getElementById('tw-time').textContent");
    ASSERT_NE(clock, "0:00");

    // The column scrolled down to the export panel, at its foot.
    ASSERT_TRUE(drive::query(w, "document.querySelector('.inspector > section.export:last-child')"
                                ".scrollIntoView({block: 'end'}), true"));
    pause_for(300ms);
    const double scrolled = number_of(w, column_scroll);
    ASSERT_GT(scrolled, 0) << "the column is taller than the window";
    auto unchanged = [&](const std::string& when) {
        SCOPED_TRACE(when);
        EXPECT_NEAR(number_of(w, video_time), at, 0.05) << "the playhead moved";
        EXPECT_EQ(text_of(w, "document.getElementById('tw-time').textContent"), clock);
        EXPECT_EQ(number_of(w, column_scroll), scrolled) << "the column moved";
    };

    // The take's trash button shows under the pointer.
    auto row = drive::centre_of(w, ".takes > li .name");
    ASSERT_TRUE(row && drive::move_pointer(*row));
    ASSERT_TRUE(drive::wait_for(
        w, "getComputedStyle(document.querySelector('.takes > li .item-trash')).visibility === 'visible'"));
    ASSERT_TRUE(drive::click(w, ".takes > li .item-trash"));
    ASSERT_TRUE(drive::wait_for(w, "!!document.querySelector('.modal') &&"
                                   " document.querySelector('.modal').contains(document.activeElement)"));
    pause_for(500ms);
    unchanged("the delete dialog open");
    shoot(w, "delete-dialog");
    ASSERT_TRUE(drive::press("Escape"));
    ASSERT_TRUE(drive::wait_for(w, "!document.querySelector('.modal')"));
    pause_for(500ms);
    unchanged("the delete dialog closed");
    EXPECT_TRUE(fs::exists(take / "screen.mov"));

    // The export's name dialog takes the keys in its text field; the field goes with it.
    ASSERT_TRUE(drive::click(w, ".inspector > section.export:last-child .job button.primary"));
    ASSERT_TRUE(drive::wait_for(w, "document.activeElement === document.querySelector('.export-name input')"));
    pause_for(300ms);
    unchanged("the name dialog open");
    ASSERT_TRUE(drive::press("Escape"));
    ASSERT_TRUE(drive::wait_for(w, "!document.querySelector('.modal')"));
    pause_for(500ms);  // a scroll would follow the field's removal
    unchanged("the name dialog closed");
    shoot(w, "closed");
    ui::host::close(w);
}
