// The takes list's readings come back from the blocking pool in any order: the window shows the
// latest reading asked for, and a take gone to the Trash stays gone whatever older reading
// comes back afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/window/tests/root_page.h"
#include "app/window/views/takes_list.h"

namespace fs = std::filesystem;
using namespace quillora;
using namespace window_tests;

namespace {

class TakesListTest : public testing::Test {
protected:
    void SetUp() override { reset(); }
};

std::vector<takes::Entry> entries(std::initializer_list<const char*> names) {
    std::vector<takes::Entry> list;
    for (auto name : names) list.push_back(takes::Entry{std::nullopt, environment().library / name, name, 0});
    return list;
}

std::vector<std::string> rows(ui::Page& page) {
    std::vector<std::string> names;
    for (auto row : page.all(".takes > li")) names.push_back(row.find(".name").text());
    return names;
}

}  // namespace

TEST_F(TakesListTest, LateReadingsNeverReplaceNewerOnes) {
    using Names = std::vector<std::string>;
    struct Case {
        const char* fault;
        std::vector<int> answered;  // the order in which readings 1, 2, 3 come back
        Names shown;
    } cases[] = {
        {"in order: each one shows", {1, 2, 3}, {"c", "b"}},
        {"the first last: it would bring back a take since removed", {2, 3, 1}, {"c", "b"}},
        {"the newest first: the older ones come too late", {3, 1, 2}, {"c", "b"}},
        {"the middle last", {1, 3, 2}, {"c", "b"}},
    };
    for (const auto& c : cases) {
        reset();
        RootPage w;
        const auto& state = *w.state;
        std::vector<std::vector<takes::Entry>> lists = {entries({"c", "b", "a"}), entries({"b", "a"}), entries({"c", "b"})};
        std::vector<uint64_t> asked;
        for (size_t i = 0; i < lists.size(); ++i) asked.push_back(views::takes_list::ask(state));
        for (int n : c.answered) views::takes_list::show(state, asked[n - 1], lists[n - 1]);
        w->settle();
        EXPECT_EQ(rows(*w), c.shown) << c.fault;
        EXPECT_FALSE(w->exists("nav.sidebar p.empty")) << c.fault;
    }
}

TEST_F(TakesListTest, ATakeGoneToTheTrashStaysGone) {
    make_take("2026-01-01 09.00.00");
    make_take("2026-02-01 09.00.00");
    RootPage w;
    const auto& state = *w.state;
    ASSERT_EQ(rows(*w), (std::vector<std::string>{"2026-02-01 09.00.00", "2026-01-01 09.00.00"}));
    // A reading asked before the take went comes back after: it still lists the take.
    const uint64_t before = views::takes_list::ask(state);
    views::takes_list::without(state, environment().library / "2026-02-01 09.00.00");
    views::takes_list::show(state, before, entries({"2026-02-01 09.00.00", "2026-01-01 09.00.00"}));
    w->settle();
    EXPECT_EQ(rows(*w), std::vector<std::string>{"2026-01-01 09.00.00"});
    // One asked afterwards shows.
    views::takes_list::show(state, views::takes_list::ask(state), entries({"2026-03-01 09.00.00", "2026-01-01 09.00.00"}));
    w->settle();
    EXPECT_EQ(rows(*w), (std::vector<std::string>{"2026-03-01 09.00.00", "2026-01-01 09.00.00"}));
}

TEST_F(TakesListTest, TheFirstReadingSelectsTheNewestTake) {
    {
        make_take("2026-01-01 09.00.00");
        make_take("2026-02-01 09.00.00");
        RootPage w;
        EXPECT_EQ(w.state->selected.peek(), environment().library / "2026-02-01 09.00.00");
        EXPECT_FALSE(w.state->takes_loading.peek());
        EXPECT_FALSE(w->exists(".takes[aria-busy]"));
    }
    {
        // An empty library: read, it says so.
        reset();
        RootPage w;
        EXPECT_FALSE(w.state->selected.peek());
        EXPECT_EQ(w->text("nav.sidebar p.empty"), "No recordings yet.");
        EXPECT_EQ(w->text("main.main p.empty"), "Record something to start editing.");
    }
}
