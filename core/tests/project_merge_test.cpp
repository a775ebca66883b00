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

    Project both = project::merged(base, ours, theirs);
    EXPECT_EQ(both.masks, theirs.masks);
    EXPECT_EQ(both.speed, 2);
    EXPECT_EQ(both.splits, ours.splits);
    EXPECT_EQ(both.removed, ours.removed);

    // Where both changed one field, this writer's value is kept whole.
    Project ours_too = ours;
    ours_too.masks.push_back({3, 4, 0.5f, 0.5f, 0.1f, 0.1f});
    EXPECT_EQ(project::merged(base, ours_too, theirs).masks, ours_too.masks);
    // Nothing changed here: the other's file as it is.
    EXPECT_EQ(project::merged(base, base, theirs), theirs);
}
