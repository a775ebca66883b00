// Two writers of one project: this writer's changes laid over what the other saved.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

    // Both added a hidden area: both stay, theirs first as it was there first.
    Project ours_too = ours;
    ours_too.masks.push_back({3, 4, 0.5f, 0.5f, 0.1f, 0.1f});
    EXPECT_EQ(project::merged(base, ours_too, theirs)->masks,
              (std::vector{theirs.masks[0], ours_too.masks[0]}));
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
        if (both) {
            EXPECT_EQ(both->nothing_remains(), c.ours.nothing_remains() || c.theirs.nothing_remains()) << c.name;
        }
    }
}

namespace {

// Items named by letters: a to e follow each other 10 s apart, each 5 s long; B is b changed in
// place (same times); x overlaps d.
double start_of(char c) { return c == 'x' ? 32 : c == 'B' ? 10 : 10.0 * (c - 'a'); }
double end_of(char c) { return start_of(c) + (c == 'x' ? 6 : 5); }

zoom::Zoom zoom_of(char c) { return {start_of(c), end_of(c), c == 'B' ? 3.0f : 1.8f, 0.5f, 0.5f}; }
mask::Mask mask_of(char c) { return {start_of(c), end_of(c), c == 'B' ? 0.7f : 0.1f, 0.1f, 0.2f, 0.2f}; }
music::Music song_of(char c) {
    return {"music-1.mp3", "Song", start_of(c), end_of(c), 0, c == 'B' ? 0.3f : 0.8f, 1};
}

template <class T>
std::vector<T> items(const char* letters, T (*of)(char)) {
    std::vector<T> out;
    for (const char* c = letters; *c; ++c) out.push_back(of(*c));
    return out;
}

}  // namespace

// The lists merge item by item. `want` is the merged list, or null where the two writers' zooms or
// songs would overlap; hidden areas may overlap, and `masks` gives their list where it differs.
TEST(ProjectMerge, ListsMergeItemByItem) {
    struct Case {
        const char* name;
        const char *base, *ours, *theirs, *want, *masks = nullptr;
    } cases[] = {
        {"both add", "abc", "abce", "abcd", "abcde"},
        {"both remove", "abcd", "acd", "abd", "ad"},
        {"we add, they remove", "abc", "abcd", "ac", "acd"},
        {"we remove, they add", "abc", "ac", "abcd", "acd"},
        {"both add the same item", "abc", "abcd", "abcd", "abcd"},
        {"both remove the same item", "abc", "ac", "ac", "ac"},
        {"they change one in place, we add", "abc", "abcd", "aBc", "aBcd"},
        {"we change one in place, they remove another", "abc", "aBc", "ab", "aB"},
        {"only they changed", "abc", "abc", "ab", "ab"},
        {"only we changed", "abc", "abd", "abc", "abd"},
        {"both add items that overlap", "abc", "abcx", "abcd", nullptr, "abcdx"},
        {"we add into their new item's time", "ab", "abx", "abd", nullptr, "abdx"},
        {"an overlap they made alone", "abd", "abde", "abdx", "abdxe"},
    };
    auto check = [](const Case& c, auto list, auto of, project::Clash clash, bool may_overlap) {
        Project base, ours, theirs;
        base.duration = ours.duration = theirs.duration = 60;
        base.*list = items(c.base, of);
        ours.*list = items(c.ours, of);
        theirs.*list = items(c.theirs, of);
        const char* want = may_overlap && c.masks ? c.masks : c.want;
        auto both = project::merged(base, ours, theirs);
        if (!want) {
            ASSERT_FALSE(both) << c.name;
            EXPECT_EQ(both.error(), clash) << c.name;
            return;
        }
        ASSERT_TRUE(both) << c.name;
        EXPECT_EQ((*both).*list, items(want, of)) << c.name;
        // Nothing else of theirs changes.
        (*both).*list = theirs.*list;
        EXPECT_EQ(*both, theirs) << c.name;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        check(c, &Project::zooms, zoom_of, project::Clash::Zooms, false);
        check(c, &Project::masks, mask_of, project::Clash::Zooms, true);
        check(c, &Project::music, song_of, project::Clash::Songs, false);
    }
}

// Undo merges the step's own change back (from after to before) over the project as it is now:
// only the window's own item goes, the other writer's stays.
TEST(ProjectMerge, TakingBackOurAdditionKeepsTheirs) {
    Project before;
    before.duration = 60;
    Project after = before;  // our step added a hidden area, a zoom and a song
    after.masks = items("a", mask_of);
    after.zooms = items("a", zoom_of);
    after.music = items("a", song_of);
    Project now = after;  // they added theirs since
    now.masks = items("ab", mask_of);
    now.zooms = items("ab", zoom_of);
    now.music = items("ab", song_of);
    auto back = project::merged(after, before, now);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->masks, items("b", mask_of));
    EXPECT_EQ(back->zooms, items("b", zoom_of));
    EXPECT_EQ(back->music, items("b", song_of));
}
