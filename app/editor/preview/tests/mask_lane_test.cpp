// The hidden areas as the timeline's lane and the stage draw them: areas that meet are one lane
// item and a click on it finds the area at that moment; the stage holds the areas near the
// playhead and the selected one.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/editor/preview/mask_lane.h"
#include "app/editor/preview/stage_masks.h"
#include "ui/page.h"

using namespace quillora::editor;
using quillora_core::mask::Cover;
using quillora_core::mask::Mask;

namespace {

Mask area(double start, double end, Cover cover = Cover::Solid) { return {start, end, 0.1f, 0.1f, 0.2f, 0.2f, cover}; }

}  // namespace

TEST(MaskLane, AreasThatMeetAreOneItem) {
    struct Case {
        const char* what;
        std::vector<Mask> masks;
        std::vector<LaneSpan> lane;  // on a 100 s timeline: gaps under 0.1 s don't show
    } cases[] = {
        {"apart, listed out of time order", {area(50, 60, Cover::Blur), area(10, 20)},
         {{10, 20, 1, 1, Cover::Solid}, {50, 60, 0, 1, Cover::Blur}}},
        {"overlapping", {area(10, 20), area(15, 30, Cover::Blur)}, {{10, 30, 0, 2, Cover::Solid}}},
        {"inside another", {area(10, 40), area(15, 20)}, {{10, 40, 0, 2, Cover::Solid}}},
        {"a gap narrower than the lane draws", {area(10, 20), area(20.05, 30)}, {{10, 30, 0, 2, Cover::Solid}}},
        {"a gap the lane draws", {area(10, 20), area(20.2, 30)}, {{10, 20, 0, 1, Cover::Solid}, {20.2, 30, 1, 1, Cover::Solid}}},
        {"the same start: the first listed leads", {area(10, 12, Cover::Blur), area(10, 11)}, {{10, 12, 0, 2, Cover::Blur}}},
        {"none", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_lane(c.masks, 100), c.lane) << c.what;
}

TEST(MaskLane, AnAreaOnEveryFrameStaysWithinTheLanesResolution) {
    std::vector<Mask> masks;
    // Sixty a second, each a frame long (the rules make it 0.1 s), with a pause of 10 s every 10 s.
    for (int i = 0; i < 200'000; ++i) {
        const double t = i / 60.0 + 10 * (i / 600);
        masks.push_back(area(t, t + 0.1));
    }
    const double length = masks.back().end;
    const auto lane = mask_lane(masks, length);
    EXPECT_LE(lane.size(), static_cast<size_t>(lane_cells) + 1);
    EXPECT_GT(lane.size(), 100u);  // the pauses show
    size_t all = 0;
    for (const auto& s : lane) all += s.count;
    EXPECT_EQ(all, masks.size());
}

TEST(MaskLane, AClickFindsTheAreaAtThatMoment) {
    const std::vector<Mask> masks{area(10, 13), area(12, 14), area(16, 18), area(50, 51)};
    const auto lane = mask_lane(masks, 100);
    ASSERT_EQ(lane.size(), 3u);  // 10–14, 16–18 and 50–51
    EXPECT_EQ(area_at(masks, lane[2], 50.5), 3u);
    // An item as a narrower lane would join them, 10 to 18 s.
    const LaneSpan wide{10, 18, 0, 3, Cover::Solid};
    struct Case { double t; std::optional<size_t> area; } cases[] = {
        {11, 0},    // held by the first alone
        {12.5, 1},  // held by both: the one that began last
        {15.5, 2},  // held by none: the nearest is 16 to 18
        {14.2, 1},  // nearer the end of 12 to 14
        {30, 2},    // past the item: never an area outside it
    };
    for (const auto& c : cases) EXPECT_EQ(area_at(masks, wide, c.t), c.area) << c.t;
    EXPECT_EQ(area_at({}, wide, 12), std::nullopt);  // every area gone since it was drawn
}

TEST(StageMasks, TheStageHoldsTheAreasNearThePlayheadAndTheSelectedOne) {
    EXPECT_EQ(stage_window(0), stage_window(stage_step - 0.01));
    EXPECT_NE(stage_window(stage_step - 0.01), stage_window(stage_step));
    EXPECT_LE(stage_window(7).from, 7 - stage_reach);
    EXPECT_GE(stage_window(7).until, 7 + stage_reach);

    // At 0 s the stage holds -3 to 5 s, at 12 s 9 to 17 s, at 40 s 37 to 45 s.
    const std::vector<Mask> masks{area(0, 1), area(5.1, 6), area(8, 8.7), area(16.9, 18), area(40, 41, Cover::Blur)};
    struct Case {
        double t;
        std::optional<size_t> selected;
        std::vector<std::string> boxes;  // index and class
    } cases[] = {
        {0, std::nullopt, {"0 mask solid", "1 mask solid"}},  // the second shown from 4.9 s
        {12, std::nullopt, {"3 mask solid"}},                 // the third shown until 8.9 s
        {12, 4, {"3 mask solid", "4 mask blur selected"}},
        {40, 0, {"0 mask solid selected", "4 mask blur"}},
    };
    for (const auto& c : cases) {
        ui::Page page(ui::div(stage_masks(masks, c.selected, stage_window(c.t))));
        std::vector<std::string> boxes;
        for (auto& b : page.all(".mask")) {
            boxes.push_back(*b.attr("data-index") + " " + *b.attr("class"));
            EXPECT_EQ(b.all(".grip").size(), 4u);
        }
        EXPECT_EQ(boxes, c.boxes) << c.t;
    }
}
