// Two writers of one project: this writer's changes laid over what the other saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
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
    EXPECT_EQ(both->project.masks, theirs.masks);
    EXPECT_EQ(both->project.speed, 2);
    EXPECT_EQ(both->project.splits, ours.splits);
    EXPECT_EQ(both->project.removed, ours.removed);

    // Both added a hidden area: both stay, theirs first as it was there first.
    Project ours_too = ours;
    ours_too.masks.push_back({3, 4, 0.5f, 0.5f, 0.1f, 0.1f});
    EXPECT_EQ(project::merged(base, ours_too, theirs)->project.masks,
              (std::vector{theirs.masks[0], ours_too.masks[0]}));
    // Nothing changed here: the other's file as it is.
    EXPECT_EQ(project::merged(base, base, theirs)->project, theirs);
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
            EXPECT_EQ(both->project.nothing_remains(), c.ours.nothing_remains() || c.theirs.nothing_remains()) << c.name;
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
        EXPECT_EQ(both->project.*list, items(want, of)) << c.name;
        // Nothing else of theirs changes.
        both->project.*list = theirs.*list;
        EXPECT_EQ(both->project, theirs) << c.name;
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
    EXPECT_EQ(back->project.masks, items("b", mask_of));
    EXPECT_EQ(back->project.zooms, items("b", zoom_of));
    EXPECT_EQ(back->project.music, items("b", song_of));
}

// Every setting merges on its own: two writers changing different settings both hold; one
// setting both changed keeps the other writer's version and names it.
TEST(ProjectMerge, SettingBySetting) {
    using project::Part;
    Project base;
    base.duration = 60;
    base.style = project::Style::defaults();
    struct Change {
        const char* name;
        void (*apply)(Project&, int writer);  // writers 1 and 2 set different values, where a setting has two
        Part part;
    } changes[] = {
        {"background", [](Project& p, int w) { p.style.background = project::Color{w == 1 ? "#111111" : "#222222"}; },
         Part::Background},
        {"padding", [](Project& p, int w) { p.style.padding = 0.1f * static_cast<float>(w); }, Part::Padding},
        {"radius", [](Project& p, int w) { p.style.radius = 0.01f * static_cast<float>(w); }, Part::Radius},
        {"shadow", [](Project& p, int) { p.style.shadow = false; }, Part::Shadow},
        {"aspect",
         [](Project& p, int w) { p.style.aspect = w == 1 ? project::Aspect::Square : project::Aspect::Portrait9x16; },
         Part::Aspect},
        {"cursor scale", [](Project& p, int w) { p.style.cursor_scale = 2.0f + static_cast<float>(w); }, Part::CursorScale},
        {"cursor smoothing", [](Project& p, int w) { p.style.cursor_smoothing = 0.1 * w; }, Part::CursorSmoothing},
        {"click rings", [](Project& p, int) { p.style.click_effect = false; }, Part::ClickRings},
        {"idle cursor", [](Project& p, int) { p.style.hide_idle_cursor = false; }, Part::IdleCursor},
        {"speed", [](Project& p, int w) { p.speed = 1 + w; }, Part::Speed},
        {"ducking", [](Project& p, int w) { p.duck = 0.1f * static_cast<float>(w); }, Part::Ducking},
        {"noise", [](Project& p, int w) { p.denoise = 0.2f * static_cast<float>(w); }, Part::Noise},
        {"pauses",
         [](Project& p, int w) {
             p.blanks = blanks::BlankParams{};
             p.cuts = {{10.0 * w, 10.0 * w + 2, false}};
         },
         Part::Pauses},
    };
    for (const auto& ours_change : changes) {
        for (const auto& their_change : changes) {
            SCOPED_TRACE(std::string("we changed ") + ours_change.name + ", they changed " + their_change.name);
            Project ours = base, theirs = base;
            ours_change.apply(ours, 1);
            their_change.apply(theirs, 2);
            auto both = project::merged(base, ours, theirs);
            ASSERT_TRUE(both);
            Project want = theirs;
            ours_change.apply(want, 1);
            // A switch both turned the same way is one change, made twice.
            if (&ours_change == &their_change && want != theirs) {
                want = theirs;
                EXPECT_EQ(both->overruled, std::vector{ours_change.part});
            } else {
                EXPECT_TRUE(both->overruled.empty());
            }
            EXPECT_EQ(both->project, want);
        }
    }
}

// Split points and left-out time merge moment by moment: either writer's cut or left-out range
// stays unless the other changed that very stretch.
TEST(ProjectMerge, ClipsMergeMomentByMoment) {
    using Ranges = std::vector<std::pair<double, double>>;
    struct Side {
        std::vector<double> splits;
        Ranges removed;
    };
    struct Case {
        const char* name;
        Side base, ours, theirs, want;
    } cases[] = {
        {"they keep 1 to 3 s, we split at 5 s",
         {{2, 4}, {}},
         {{2, 4, 5}, {}},
         {{1, 2, 3, 4}, {{0, 1}, {3, 10}}},
         {{1, 2, 3, 4, 5}, {{0, 1}, {3, 10}}}},
        {"we leave out a clip, they split another",
         {{3, 6}, {}},
         {{3, 6}, {{3, 6}}},
         {{3, 6, 8}, {}},
         {{3, 6, 8}, {{3, 6}}}},
        {"each leaves out another clip", {{3, 6}, {}}, {{3, 6}, {{0, 3}}}, {{3, 6}, {{6, 10}}}, {{3, 6}, {{0, 3}, {6, 10}}}},
        {"we put back what they left out beside", {{3, 6}, {{3, 6}}}, {{3, 6}, {}}, {{3, 6}, {{3, 10}}}, {{3, 6}, {{6, 10}}}},
        {"we split inside what they left out", {{}, {}}, {{5}, {}}, {{}, {{4, 8}}}, {{5}, {{4, 8}}}},
        {"both take away one split, we add one", {{3, 6}, {}}, {{6, 8}, {}}, {{6}, {}}, {{6, 8}, {}}},
        {"both split at nearly one moment: their cut", {{}, {}}, {{5.05}, {}}, {{5}, {}}, {{5}, {}}},
        {"both leave out the same clip", {{3}, {}}, {{3}, {{0, 3}}}, {{3}, {{0, 3}}}, {{3}, {{0, 3}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto project_of = [](const Side& side) {
            Project p;
            p.duration = 10;
            p.splits = side.splits;
            p.removed = side.removed;
            return p;
        };
        auto both = project::merged(project_of(c.base), project_of(c.ours), project_of(c.theirs));
        ASSERT_TRUE(both);
        EXPECT_EQ(both->project.splits, c.want.splits);
        EXPECT_EQ(both->project.removed, c.want.removed);
        EXPECT_TRUE(both->overruled.empty());
    }
}

// An item changed by both writers stays one item: theirs, named. Changed by one and removed by
// the other, the change stays (named where the removal was ours). Items are known by their place
// among unchanged neighbours and by what a change keeps of them.
TEST(ProjectMerge, AnItemChangedByBothStaysOne) {
    using mask::Mask;
    auto area = [](double start, float x, float w) { return Mask{start, start + 3, x, 0.2f, w, 0.1f}; };
    const Mask a = area(1, 0.1f, 0.2f), b = area(5, 0.3f, 0.2f), c = area(9, 0.5f, 0.2f), d = area(20, 0.6f, 0.3f);
    const Mask b_moved = area(5, 0.4f, 0.2f), b_wider = area(5, 0.3f, 0.4f), b_retimed = {7, 9, 0.3f, 0.2f, 0.2f, 0.1f};
    const Mask c_moved = area(9, 0.7f, 0.2f), e = {30, 31, 0.9f, 0.8f, 0.05f, 0.05f};
    struct Case {
        const char* name;
        std::vector<Mask> base, ours, theirs, want;
        bool overruled;
    } cases[] = {
        {"we move it, they resize it", {a, b, c}, {a, b_moved, c}, {a, b_wider, c}, {a, b_wider, c}, true},
        {"the only area", {b}, {b_moved}, {b_wider}, {b_wider}, true},
        {"we move it, they resize it and add another", {a, b, c}, {a, b_moved, c}, {a, b_wider, c, d}, {a, b_wider, c, d}, true},
        {"they retime it and remove the one before", {a, b, c}, {a, b_moved, c}, {b_retimed, c}, {b_retimed, c}, true},
        {"we move one, they resize another", {a, b, c}, {a, b, c_moved}, {a, b_wider, c}, {a, b_wider, c_moved}, false},
        {"we move it, they remove it", {a, b, c}, {a, b_moved, c}, {a, c}, {a, b_moved, c}, false},
        {"we remove it, they resize it", {a, b, c}, {a, c}, {a, b_wider, c}, {a, b_wider, c}, true},
        {"we add one and move another, they resize that", {a, b}, {a, b_moved, d}, {a, b_wider}, {a, b_wider, d}, true},
        {"we move it, they put an unlike one in its place", {a, b, c}, {a, b_moved, c}, {a, e, c}, {a, e, b_moved, c}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Project base;
        base.duration = 60;
        Project ours = base, theirs = base;
        base.masks = c.base;
        ours.masks = c.ours;
        theirs.masks = c.theirs;
        auto both = project::merged(base, ours, theirs);
        ASSERT_TRUE(both);
        EXPECT_EQ(both->project.masks, c.want);
        EXPECT_EQ(both->overruled, c.overruled ? std::vector{project::Part::HiddenArea} : std::vector<project::Part>{});
    }

    // Zooms are kept in time order: one they add before the one both change doesn't take its place.
    Project base;
    base.duration = 60;
    base.zooms = {{10, 12, 2, 0.5f, 0.5f}, {20, 22, 2, 0.5f, 0.5f}};
    Project ours = base, theirs = base;
    ours.zooms[1].x = 0.2f;
    theirs.zooms[1].scale = 3;
    theirs.zooms.insert(theirs.zooms.begin() + 1, {15, 17, 1.5f, 0.5f, 0.5f});
    auto both = project::merged(base, ours, theirs);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->project.zooms, theirs.zooms);
    EXPECT_EQ(both->overruled, std::vector{project::Part::Zoom});
}

// Equal items side by side differ only in their places: a removal of one of them and a change of
// another are both kept, whichever of the two the removal named; changes of different ones both
// hold.
TEST(ProjectMerge, EqualItemsStayApart) {
    using mask::Mask;
    const Mask a{0, 3, 0.4f, 0.4f, 0.25f, 0.08f}, a_moved{0, 3, 0.1f, 0.6f, 0.25f, 0.08f};
    const Mask a_wider{0, 3, 0.4f, 0.4f, 0.5f, 0.08f}, c{9, 12, 0.5f, 0.2f, 0.2f, 0.1f};
    struct Case {
        const char* name;
        std::vector<Mask> base, ours, theirs, want;
        bool overruled = false;
    } cases[] = {
        {"they remove one, we move the second", {a, a}, {a, a_moved}, {a}, {a_moved}},
        {"they remove one, we move the first", {a, a}, {a_moved, a}, {a}, {a_moved}},
        {"we remove one, they move the second", {a, a}, {a}, {a, a_moved}, {a_moved}},
        {"we move the first, they resize the second", {a, a}, {a_moved, a}, {a, a_wider}, {a_moved, a_wider}},
        {"we move the second, they resize the first", {a, a}, {a, a_moved}, {a_wider, a}, {a_wider, a_moved}},
        {"both remove one", {a, a}, {a}, {a}, {a}},
        {"they remove two of three, we move the middle", {a, a, a}, {a, a_moved, a}, {a}, {a_moved}},
        {"between other areas", {c, a, a, c}, {c, a, a_moved, c}, {c, a, c}, {c, a_moved, c}},
        {"they remove one and resize the other, we move one", {a, a}, {a, a_moved}, {a_wider}, {a_wider}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Project base;
        base.duration = 60;
        Project ours = base, theirs = base;
        base.masks = c.base;
        ours.masks = c.ours;
        theirs.masks = c.theirs;
        auto both = project::merged(base, ours, theirs);
        ASSERT_TRUE(both);
        EXPECT_EQ(both->project.masks, c.want);
        EXPECT_EQ(both->overruled, c.overruled ? std::vector{project::Part::HiddenArea} : std::vector<project::Part>{});
    }
}

// The bound on hidden areas holds for the merged document: two writers that each stay within it
// but pass it together clash, and the file keeps the other writer's version.
TEST(ProjectMerge, TwoWritersWithinTheAreaBoundDontPassItTogether) {
    const size_t most = mask::max_count();
    Project base;
    base.duration = 60;
    base.masks.assign(most - 1, mask::Mask{1, 2, 0.1f, 0.1f, 0.2f, 0.2f});
    Project ours = base, theirs = base;
    ours.masks.push_back({3, 4, 0.5f, 0.5f, 0.3f, 0.3f, mask::Cover::Blur});
    theirs.masks.push_back({5, 6, 0.6f, 0.6f, 0.4f, 0.4f, mask::Cover::Blur});
    auto both = project::merged(base, ours, theirs);
    ASSERT_FALSE(both) << both->project.masks.size() << " areas";
    EXPECT_EQ(both.error(), project::Clash::HiddenAreas);

    // One writer removing as many as the other adds stays within it.
    ours.masks.erase(ours.masks.begin());
    both = project::merged(base, ours, theirs);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->project.masks.size(), most);
}

// Each run of equal areas merges as a lone run does, wherever it stands and whatever the runs
// before it lost or gained: the window moves one of each run while the other writer removes
// another, and each run keeps one area fewer, with its moved one.
TEST(ProjectMerge, EveryRunOfEqualItemsMergesAlike) {
    using mask::Mask;
    struct Case {
        const char* name;
        size_t runs, length;
        bool they_add_first = false;  // an area only theirs has, before every run
        bool we_remove_first = false;  // an area before every run, which we removed
    } cases[] = {
        {"2 runs of 2", 2, 2},
        {"3 runs of 4", 3, 4},
        {"100 runs of 64", 100, 64},
        {"3 runs of 4 after an area they added", 3, 4, true},
        {"3 runs of 4 after an area we removed", 3, 4, false, true},
    };
    auto area = [](size_t run) { return Mask{double(run) + 1, double(run) + 1.5, 0.1f, 0.1f, 0.2f, 0.2f}; };
    auto moved = [&](size_t run) {
        Mask m = area(run);
        m.set_rect(0.6f, 0.7f, m.w, m.h);
        return m;
    };
    const Mask other{0.2, 0.3, 0.9f, 0.9f, 0.05f, 0.05f};
    auto sorted = [](std::vector<Mask> masks) {
        std::sort(masks.begin(), masks.end(), [](const Mask& a, const Mask& b) {
            return std::tie(a.start, a.x, a.y) < std::tie(b.start, b.x, b.y);
        });
        return masks;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Project base;
        base.duration = double(c.runs) + 2;
        Project ours = base, theirs = base;
        std::vector<Mask> want;
        if (c.they_add_first) theirs.masks.push_back(other), want.push_back(other);
        if (c.we_remove_first) base.masks.push_back(other), theirs.masks.push_back(other);
        for (size_t run = 0; run < c.runs; ++run) {
            // The moved and the removed one stand at other places in each run.
            const size_t at_moved = run % c.length, at_removed = (run + 1 + run / c.length) % c.length;
            for (size_t k = 0; k < c.length; ++k) {
                base.masks.push_back(area(run));
                ours.masks.push_back(k == at_moved ? moved(run) : area(run));
                if (k != at_removed) theirs.masks.push_back(area(run));
            }
            want.push_back(moved(run));
            for (size_t k = 2; k < c.length; ++k) want.push_back(area(run));
        }
        auto both = project::merged(base, ours, theirs);
        ASSERT_TRUE(both);
        EXPECT_EQ(both->project.masks.size(), want.size());
        EXPECT_EQ(sorted(both->project.masks), sorted(want));
        EXPECT_TRUE(both->overruled.empty());
    }
}
