// The preview shows what the export renders: a frame of the stage in the real window against the
// same frame of the exported video, over the whole stage and where the cursor and the click ring
// are drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include "app/editor/preview/tests/window/preview_export.h"
#include "base/testing/temp_folder.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"

using namespace std::chrono_literals;
namespace drive = ui::host::testing;
namespace fs = std::filesystem;

namespace {

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};

// The largest of the three channels' mean absolute differences within `box` (stage pixels)
// between the picture of the stage (at `stage` in the screenshot) and the frame. Both are averaged
// over 3 × 3 pixels first: the webview places boxes on whole pixels and smooths edges its own way,
// differences of a fraction of a pixel; a shift by one pixel still counts.
double difference(const drive::Picture& shot, Box stage, const std::vector<uint8_t>& frame, Box box) {
    box.x = std::clamp(box.x, 1, stage.w - 1);
    box.y = std::clamp(box.y, 1, stage.h - 1);
    box.w = std::clamp(box.w, 0, stage.w - 1 - box.x);
    box.h = std::clamp(box.h, 0, stage.h - 1 - box.y);
    std::array<double, 3> sum{};
    for (int y = box.y; y < box.y + box.h; ++y)
        for (int x = box.x; x < box.x + box.w; ++x)
            for (int c = 0; c < 3; ++c) {
                int seen = 0, exported = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        seen += shot.at(stage.x + x + dx, stage.y + y + dy)[c];
                        exported += frame[(size_t(y + dy) * stage.w + x + dx) * 3 + c];
                    }
                sum[c] += std::abs(seen - exported) / 9.0;
            }
    const double count = std::max(1, box.w * box.h);
    return std::max({sum[0], sum[1], sum[2]}) / count;
}

double number_of(ui::host::Window& w, const std::string& expression) {
    auto v = drive::query(w, expression);
    return v && v->is_number() ? v->get<double>() : -1;
}

}  // namespace

TEST(PreviewWindow, ShowsWhatTheExportRenders) {
    test_support::TempFolder take, out;
    auto project = preview_test::make_take(take.path, 1920, 1080, 5);
    ASSERT_TRUE(project);
    const fs::path video = out / "take.mp4";
    const auto failed = preview_test::export_take(take.path, video, 1920);
    ASSERT_FALSE(failed) << *failed;
    auto log = std::make_shared<const preview_test::EventLog>(preview_test::pointer_path(5));
    auto opened = preview_test::open_shown_stage(take.path, *project, log);
    ASSERT_TRUE(opened);
    auto& w = *opened;

    // Seek, then let the frame reach the screen: "seeked" and two animation frames.
    const std::string seek_to_3 =
        "new Promise(done => { const v = document.getElementById('tw-video');"
        " v.addEventListener('seeked', () => requestAnimationFrame(() => requestAnimationFrame(() => done(true))), {once: true});"
        " window.tw.seek(3.0); })";
    ASSERT_TRUE(drive::query(w, seek_to_3));
    Box stage{int(std::lround(number_of(w, "document.getElementById('tw-stage').getBoundingClientRect().left"))),
              int(std::lround(number_of(w, "document.getElementById('tw-stage').getBoundingClientRect().top"))),
              int(std::lround(number_of(w, "document.getElementById('tw-stage').getBoundingClientRect().width"))),
              int(std::lround(number_of(w, "document.getElementById('tw-stage').getBoundingClientRect().height")))};
    ASSERT_EQ(stage.w, 960);
    ASSERT_EQ(stage.h, 540);
    auto shot = drive::screenshot(w, fs::current_path() / "editor_preview_stage.png");
    ASSERT_TRUE(shot) << shot.error().text;

    // The cursor's and the ring's boxes at 3.0 s, from the track, in stage pixels.
    auto at = drive::query(w, "(t => t.frames.slice(90 * 11, 91 * 11).concat([t.width]))(window.tw.track)");
    ASSERT_TRUE(at && at->is_array() && at->size() == 12);
    const auto n = [&](size_t i) { return (*at)[i].get<double>(); };
    const double k = stage.w / n(11);
    ASSERT_GT(n(5), 0) << "the cursor is shown at 3.0 s";
    ASSERT_GT(n(10), 0) << "the click ring is shown at 3.0 s";
    const Box cursor{int(n(3) * k), int(n(4) * k), int(std::ceil(n(5) * k * 20 / quillora_render::compose::cursor_box_height)),
                     int(std::ceil(n(5) * k))};
    const double reach = n(9) * 1.1;  // the ring with the outer half of its stroke
    const Box ring{int((n(7) - reach) * k), int((n(8) - reach) * k), int(std::ceil(2 * reach * k)), int(std::ceil(2 * reach * k))};

    const auto same = preview_test::video_frame(video, 90, stage.w, stage.h, fs::current_path() / "editor_export_frame_90.png");
    ASSERT_FALSE(same.empty());
    const auto earlier = preview_test::video_frame(video, 30, stage.w, stage.h, fs::current_path() / "editor_export_frame_30.png");
    ASSERT_FALSE(earlier.empty());
    const Box whole{0, 0, stage.w, stage.h};
    EXPECT_LE(difference(*shot, stage, same, whole), 8);
    EXPECT_LE(difference(*shot, stage, same, cursor), 8);
    EXPECT_LE(difference(*shot, stage, same, ring), 8);
    // Outside the zoom the export's picture is another, the cursor elsewhere: the comparison tells
    // them apart.
    EXPECT_GT(difference(*shot, stage, earlier, whole), 8);
    EXPECT_GT(difference(*shot, stage, earlier, cursor), 8);
}
