// Two writers of one project: this writer's changes laid over what the other saved.
#include <gtest/gtest.h>

#include "core/project_merge.h"

using namespace quillora_core;
using project::Project;

TEST(ProjectMerge, EachWritersChangesSurvive) {
    Project base;
    base.duration = 10;
    Project theirs = base;  // the tool server added a mask
    theirs.masks.push_back({1, 2, 0.1f, 0.1f, 0.2f, 0.2f});
    Project ours = base;  // the window changed the speed and a clip
    ours.speed = 2;
    ours.splits = {5};
    ours.removed = {{5, 10}};

    auto both = project::merged(base, ours, theirs);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->masks, theirs.masks);
    EXPECT_EQ(both->speed, 2);
    EXPECT_EQ(both->splits, ours.splits);
    EXPECT_EQ(both->removed, ours.removed);

    // Where both changed one field, this writer's value is kept whole.
    Project ours_too = ours;
    ours_too.masks.push_back({3, 4, 0.5f, 0.5f, 0.1f, 0.1f});
    EXPECT_EQ(project::merged(base, ours_too, theirs)->masks, ours_too.masks);
    // Nothing changed here: the other's file as it is.
    EXPECT_EQ(project::merged(base, base, theirs), theirs);
}

// Removed clips of one writer and cut pauses of the other that together hide every moment make a
// take nothing can export; the merge refuses it. A take that one writer alone left without a frame
// is that writer's choice, and merges as usual.
TEST(ProjectMerge, RefusesToLeaveNothingOfTheVideo) {
    Project base;
    base.duration = 10;
    base.splits = {5};
    Project removed_first_half = base;
    removed_first_half.removed = {{0, 5}};
    Project cut_second_half = base;
    cut_second_half.blanks = blanks::BlankParams{};
    cut_second_half.cuts = {{5, 10, false}};
    Project removed_all = base;
    removed_all.removed = {{0, 10}};
    Project kept_the_pause = cut_second_half;
    kept_the_pause.cuts[0].keep = true;
    Project cut_but_off = cut_second_half;
    cut_but_off.blanks.reset();
    Project padded = base;
    padded.style.padding = 0.2f;

    struct Case {
        const char* name;
        const Project& ours;
        const Project& theirs;
        bool refused;
    } cases[] = {
        {"our removed clips, their cut pauses", removed_first_half, cut_second_half, true},
        {"their removed clips, our cut pauses", cut_second_half, removed_first_half, true},
        {"the pause is kept in the video", removed_first_half, kept_the_pause, false},
        {"pause cutting is off", removed_first_half, cut_but_off, false},
        {"we removed every clip ourselves", removed_all, padded, false},
        {"they removed every clip themselves", padded, removed_all, false},
    };
    for (const auto& c : cases) {
        auto both = project::merged(base, c.ours, c.theirs);
        EXPECT_EQ(!both, c.refused) << c.name;
        if (both) EXPECT_EQ(both->nothing_remains(), c.ours.nothing_remains() || c.theirs.nothing_remains()) << c.name;
    }
}
