/*
 * Checks how an idea becomes a library item and later gives way to the real one, and how search
 * words match an item. The tests that store something do so in a temporary folder, passed to the
 * _in functions. The id that plan_in returns is the key for the later steps: get_in reads the idea
 * back, and fulfil_in merges it into a stored item and deletes its file. ASSERT guards results
 * that are dereferenced next, since a failed one ends the test there.
 */
#include <gtest/gtest.h>

#include "base/testing/temp_folder.h"
#include "desktop_kit/library/merge.h"
#include "desktop_kit/library/plans.h"
#include "desktop_kit/library/store.h"

using namespace desktop_kit::library;
namespace fs = std::filesystem;

TEST(LibraryPlans, Slug) {
    // The colon and the space after it each give a dash, so runs aren't collapsed: ": " becomes
    // "--".
    EXPECT_EQ(slug("Launch video: part 2!"), "launch-video--part-2-");
    // Outer spaces become dashes too; slug itself doesn't trim.
    EXPECT_EQ(slug(" Café au lait "), "-café-au-lait-");
    // Lower case reaches past ASCII, and a digit outside ASCII is kept rather than turned into a
    // dash.
    EXPECT_EQ(slug("ÉTÉ٣"), "été٣");
    EXPECT_EQ(slug(""), "");
}

TEST(LibraryPlans, PlanStoresATrimmedIdea) {
    test_support::TempFolder tmp;
    // Taken before planning, so that the id's time must lie between this reading and a second one
    // after it.
    const uint64_t before = now();
    auto idea = plan_in(tmp.path, Kind::Blog, " Café au lait ", " 2026-11-05T09:00 ", " notes \n", {" t "});
    ASSERT_TRUE(idea) << idea.error().text;
    const std::string prefix = "plan:";
    ASSERT_TRUE(idea->id.starts_with(prefix));
    // The first dash separates the time from the slug, the second is the title's leading space:
    // the slug is made from the title as given, though the stored title is trimmed.
    ASSERT_TRUE(idea->id.ends_with("--café-au-lait-"));
    // stoull stops at the dash after the digits, so only the time is read.
    const uint64_t seconds = std::stoull(idea->id.substr(prefix.size()));
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, now());
    EXPECT_EQ(idea->title, "Café au lait");
    EXPECT_EQ(idea->app, "library");
    EXPECT_EQ(idea->status, Status::Planned);
    EXPECT_EQ(idea->auto_status, Status::Planned);
    EXPECT_EQ(idea->date, "2026-11-05T09:00");
    EXPECT_EQ(idea->notes, "notes");
    // Tags keep their outer spaces, unlike title, date and notes.
    EXPECT_EQ(idea->tags, std::vector<std::string>{" t "});
    // Compares whole items, so a field that was returned but not stored as such would show here.
    EXPECT_EQ(get_in(tmp.path, idea->id), idea);
}

TEST(LibraryPlans, DayPartIsStoredZeroPadded) {
    struct Case { const char* given; const char* stored; } cases[] = {
        {"2026-1-2", "2026-01-02"},
        {"2026-1-2T9:00", "2026-01-02T9:00"},
        {"2026-11-05", "2026-11-05"},
        {"2026-2-30", "2026-2-30"},   // no such day: left to the caller as given
        {"tomorrow", "tomorrow"},
        {"", ""},
    };
    // A new folder for each case: the title is the same throughout, and two plans in one second
    // would be refused for sharing an id.
    for (auto& c : cases) {
        test_support::TempFolder tmp;
        auto idea = plan_in(tmp.path, Kind::Video, "T", c.given, "", {});
        ASSERT_TRUE(idea);
        EXPECT_EQ(idea->date, c.stored) << c.given;
    }
}

// Both ideas would take one id; a merge would put the second's notes and date over the first's.
TEST(LibraryPlans, SameTitleInTheSameSecondIsRefusedAndTheFirstStays) {
    // The refusal needs both plans inside one second, which a single attempt can't promise.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A library of its own each time: a second plan of the attempt before, made just as the
        // clock ticked, would share this attempt's second with its first.
        test_support::TempFolder tmp;
        auto first = plan_in(tmp.path, Kind::Video, "Launch demo", "2026-11-05", "first outline", {});
        ASSERT_TRUE(first) << first.error().text;
        auto second = plan_in(tmp.path, Kind::Video, "Launch demo", "2026-11-09", "second outline", {});
        if (second) continue;  // the clock ticked between the two: both stand apart, try again
        EXPECT_EQ(second.error().text, "an idea titled Launch demo was planned in this same second already (" +
                                           first->id + "): plan it again in a moment");
        auto stored = get_in(tmp.path, first->id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->notes, "first outline");
        EXPECT_EQ(stored->date, "2026-11-05");
        return;
    }
    // Reached only when the second plan succeeded in all five attempts.
    FAIL() << "the two plans never fell into one second";
}

TEST(LibraryPlans, FulfilMovesTheIdeaOntoTheRealItem) {
    test_support::TempFolder tmp;
    auto idea = plan_in(tmp.path, Kind::Video, "Idea", "2026-11-05", "a", {"x", "y"});
    ASSERT_TRUE(idea);
    // The status set on the idea must not follow it: the real item is still Polishing after the
    // merge.
    ASSERT_TRUE(set_status_in(tmp.path, idea->id, Status::Planned));
    Item idea_links = *get_in(tmp.path, idea->id);
    // "t2" is also in the real item's link, under another app and title, so the merge has one link
    // to add and one to drop.
    idea_links.links = {{"dunmire", "Mine", "t1"}, {"dunmire", "Dup", "t2"}};
    ASSERT_TRUE(write(tmp.path, idea_links));

    Item real = Item::create("real", "quillora", Kind::Video, "Real", Status::Polishing);
    real.notes = "b";
    real.tags = {"y", "z"};
    real.links = {{"fennoway", "Theirs", "t2"}};
    real.date = "2026-12-01";
    ASSERT_TRUE(write(tmp.path, real));

    auto done = fulfil_in(tmp.path, idea->id, "real");
    ASSERT_TRUE(done) << done.error().text;
    EXPECT_EQ(done->notes, "a\n\nb");
    // The real item's tags come first, then those of the idea it lacks: y, z, then x, with the
    // shared y once.
    EXPECT_EQ(done->tags, (std::vector<std::string>{"y", "z", "x"}));
    // Links count as the same by their third field alone: "Dup" is dropped for "t2", and the real
    // item's "Theirs" stays.
    EXPECT_EQ(done->links, (std::vector<Link>{{"fennoway", "Theirs", "t2"}, {"dunmire", "Mine", "t1"}}));
    // The real item's own date wins over the idea's 2026-11-05.
    EXPECT_EQ(done->date, "2026-12-01");
    EXPECT_EQ(done->status, Status::Polishing);
    EXPECT_EQ(get_in(tmp.path, "real"), done);
    EXPECT_FALSE(fs::exists(file_of(tmp.path, idea->id)));
}

TEST(LibraryPlans, FulfilRefusals) {
    test_support::TempFolder tmp;
    auto idea = plan_in(tmp.path, Kind::Video, "Idea", "2026-11-05", "a", {});
    ASSERT_TRUE(idea);
    Item ready = Item::create("ready", "quillora", Kind::Video, "R", Status::Ready);
    ASSERT_TRUE(write(tmp.path, ready));

    auto self = fulfil_in(tmp.path, idea->id, idea->id);
    ASSERT_FALSE(self);
    EXPECT_EQ(self.error().text, "an idea can't fulfil itself");
    // The first id must be that of a planned idea; an item that is Ready is refused even though
    // the second id exists.
    auto not_idea = fulfil_in(tmp.path, "ready", idea->id);
    ASSERT_FALSE(not_idea);
    EXPECT_EQ(not_idea.error().text, "ready isn't a planned idea");
    auto no_real = fulfil_in(tmp.path, idea->id, "nowhere");
    ASSERT_FALSE(no_real);
    // The text comes from the system, so only a part of it is looked for.
    EXPECT_NE(no_real.error().text.find("No such file"), std::string::npos);
    EXPECT_EQ(get_in(tmp.path, idea->id), idea);  // every refusal leaves the idea
    EXPECT_EQ(get_in(tmp.path, "ready"), ready);
}

TEST(LibrarySearch, Matches) {
    Item blog = Item::create("b", "fennoway", Kind::Blog, "Spring launch", Status::Ready);
    blog.tags = {"Travel"};
    Item video = Item::create("v", "quillora", Kind::Video, "Demo", Status::Posted).with_file("/x/clip.mp4", Role::Video);
    Item social = Item::create("s", "fennoway", Kind::Social, "Hi", Status::Queued);
    social.network = "Mastodon";
    // The path "/" has no file name, so matching must cope with a file that offers no text to
    // search.
    Item plain = Item::create("p", "dunmire", Kind::Audio, "Song", Status::Polishing).with_file("/", Role::Audio);
    // Every word of the query must be found, in any letter case and as part of a longer word:
    // "post" finds the posted video, while "launch x" fails on the blog because only "launch" is
    // there. A query of spaces has no words and so matches every item.
    struct Case { const char* query; std::vector<bool> want; } cases[] = {
        // blog, video, social, plain
        {"  Blog \t ready ", {true, false, false, false}},
        {"post", {true, true, true, false}},
        {"   ", {true, true, true, true}},
        {"mp4", {false, true, false, false}},
        {"TRAVEL spring", {true, false, false, false}},
        {"mastodon", {false, false, true, false}},
        {"polish song", {false, false, false, true}},
        {"launch x", {false, false, false, false}},
    };
    for (auto& c : cases) {
        std::vector<bool> got{blog.matches(c.query), video.matches(c.query), social.matches(c.query), plain.matches(c.query)};
        EXPECT_EQ(got, c.want) << c.query;
    }
}
