// The helpers the library views share: filters, labels, the primary file and opening items.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/fake_programs.h"
#include "base/testing/temp_folder.h"
#include "desktop_kit/services/handoff.h"
#include "desktop_kit/ui/library/library.h"

namespace {
namespace fs = std::filesystem;
namespace kit = desktop_kit::library;
using namespace desktop_kit::ui::library;
using kit::Kind;
using kit::Role;
using test_support::ScopedEnv;
using test_support::TempFolder;

// Filter keys match exactly, in case and spacing: "video" and " all" aren't keys and fall back to
// media, as the empty key does.
TEST(LibraryHelpers, ShownKeys) {
    struct Case {
        const char* key;
        Shown shown;
    } cases[] = {{"video", Shown::media()}, {"Video", Shown::of(Kind::Video)}, {"Blog", Shown::of(Kind::Blog)},
                 {"", Shown::media()},      {"all", Shown::all()},            {" all", Shown::media()}};
    for (const auto& c : cases) EXPECT_EQ(Shown::from_key(c.key), c.shown) << c.key;
    // Each filter on offer must survive the trip through its own key, or a choice made in the
    // select would come back as another one.
    for (const Shown& s : Shown::values()) EXPECT_EQ(Shown::from_key(s.key()), s);
    EXPECT_EQ(Shown::of(Kind::Blog).label(), "Blog post");

    // The media filter hides a post that is already out but shows one that is still planned. A
    // filter for one kind looks at the kind alone, so the blog filter passes it and the video
    // filter doesn't.
    Item post = Item::create("p", "fennoway", Kind::Blog, "Post", kit::Status::Posted);
    EXPECT_FALSE(Shown::media().lets_through(post));
    post.status = kit::Status::Planned;
    EXPECT_TRUE(Shown::media().lets_through(post));
    EXPECT_TRUE(Shown::of(Kind::Blog).lets_through(post));
    EXPECT_FALSE(Shown::of(Kind::Video).lets_through(post));
}

// A missing network gives the general label, while an unknown one is shown as it stands. "X"
// passes by that second rule, and an empty network gives an empty label rather than "Social post".
TEST(LibraryHelpers, KindLabels) {
    struct Case {
        std::optional<std::string> network;
        std::string label;
    } cases[] = {{std::nullopt, "Social post"}, {"x", "X"}, {"tiktok", "TikTok"}, {"mastodon", "mastodon"},
                 {"X", "X"},                    {"", ""}};
    for (const auto& c : cases) {
        Item item = Item::create("s", "fennoway", Kind::Social, "S", kit::Status::Posted);
        item.network = c.network;
        EXPECT_EQ(kind_label(item), c.label);
    }
    EXPECT_EQ(kind_label(Item::create("v", "quillora", Kind::Video, "V", kit::Status::Ready)), "Video");
    EXPECT_EQ(app_label("library"), "Added by hand");
    EXPECT_EQ(app_label("dunmire"), "Dunmire");
    // An app without a known name is labelled with its own id.
    EXPECT_EQ(app_label("zeta"), "zeta");
}

// The role decides before the position in the list: a video beats an earlier thumbnail, text beats
// captions and a clip beats a source. Among files of equal role, as with the two caption files,
// the first wins.
TEST(LibraryHelpers, PrimaryFile) {
    struct Case {
        std::vector<kit::File> files;
        std::string primary;
    } cases[] = {
        {{{"/t.png", Role::Thumbnail}, {"/v.mp4", Role::Video}}, "/v.mp4"},
        {{{"/c.srt", Role::Captions}, {"/t.txt", Role::Text}}, "/t.txt"},
        {{{"/a.srt", Role::Captions}, {"/b.vtt", Role::Captions}}, "/a.srt"},
        {{{"/s.mov", Role::Source}, {"/c.gif", Role::Clip}}, "/c.gif"},
    };
    for (const auto& c : cases) {
        Item item = Item::create("i", "library", Kind::Video, "I", kit::Status::Ready);
        item.files = c.files;
        // primary_file returns a pointer, so it is checked before it is followed. An item without
        // files gives null, as the last check shows.
        ASSERT_TRUE(primary_file(item));
        EXPECT_EQ(primary_file(item)->path, c.primary);
    }
    EXPECT_EQ(primary_file(Item::create("i", "library", Kind::Video, "I", kit::Status::Ready)), nullptr);
}

// Runs against a temporary configuration folder and an empty program folder, so no real hand-off
// is touched and no installed app can be started. The folder is declared first and so is destroyed
// after the settings that point into it.
TEST(LibraryHelpers, OpenItem) {
    TempFolder home;
    ScopedEnv config("XDG_CONFIG_HOME", (home / "config").string());
    ScopedEnv path("PATH", (home / "bin").string());
    fs::create_directories(home / "bin");
    std::vector<std::string> opened;
    // Records each target, so the test can tell an item opened in place from one handed to another
    // app.
    OnOpen on_open = [&](std::string target) { opened.push_back(target); };

    // A planned idea without files: nothing to do.
    EXPECT_TRUE(open_item("quillora", Item::create("plan:1", "library", Kind::Video, "Idea", kit::Status::Planned), on_open));
    // This app's own item goes to the callback and writes no hand-off.
    Item take = Item::create("quillora:/t", "quillora", Kind::Video, "Take", kit::Status::Ready);
    take.open = "/takes/Take";
    EXPECT_TRUE(open_item("quillora", take, on_open));
    EXPECT_EQ(opened, std::vector<std::string>{"/takes/Take"});
    EXPECT_FALSE(fs::exists(*desktop_kit::handoff::path("quillora", "open")));
    // Another app's: the hand-off first; a failed start keeps it.
    Item cut = Item::create("dunmire:1", "dunmire", Kind::Video, "Cut", kit::Status::Ready);
    // The target that must turn up in the hand-off file for the other app.
    cut.open = "cut-1";
    auto started = open_item("quillora", cut, on_open);
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().text.find("Dunmire isn't installed"), std::string::npos) << started.error().text;
    // The start failed above, yet the file must exist and name both the target and the app that
    // asked.
    const std::string handoff = test_support::read_text(*desktop_kit::handoff::path("dunmire", "open"));
    EXPECT_NE(handoff.find("\"open\": \"cut-1\""), std::string::npos) << handoff;
    EXPECT_NE(handoff.find("\"from\": \"quillora\""), std::string::npos) << handoff;
    // A post without files or target.
    auto none = open_item("quillora", Item::create("f:1", "fennoway", Kind::Blog, "Post", kit::Status::Posted), on_open);
    // Unlike the planned idea at the top, a finished post with nothing to open is an error.
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text, "It has no file to open.");
}

TEST(LibraryHelpers, CalendarDays) {
    using namespace std::chrono;
    // February 2027 starts on a Monday and has 28 days, so exactly four weeks come out with no
    // neighbouring days.
    auto feb = month_days(2027y / February / 1d);
    EXPECT_EQ(feb.size(), 28u);
    EXPECT_EQ(feb.front(), 2027y / February / 1d);
    // 1 March 2026 is a Sunday: 6 leading days and 31 of its own make 37, rounded up to 42.
    auto march = month_days(2026y / March / 1d);
    EXPECT_EQ(march.size(), 42u);
    EXPECT_EQ(march.front(), 2026y / February / 23d);
    // Both directions must carry the year over at its edge.
    EXPECT_EQ(previous_month(2026y / January / 1d), 2025y / December / 1d);
    EXPECT_EQ(next_month(2026y / December / 1d), 2027y / January / 1d);
    EXPECT_EQ(month_title(2026y / November / 1d), "November 2026");

    Item timed = Item::create("a", "quillora", kit::Kind::Video, "A", kit::Status::Ready);
    timed.date = "2026-11-05T09:00";
    EXPECT_EQ(moved_date(timed, 2026y / November / 7d), "2026-11-07T09:00");
    timed.date = "2026-11-05";
    EXPECT_EQ(moved_date(timed, 2026y / November / 7d), "2026-11-07");
    EXPECT_EQ(time_part("2026-11-05T14:30"), "14:30");
    // Nine characters are too few to hold a time, so free text gives an empty string instead of a
    // failed cut.
    EXPECT_EQ(time_part("next week"), "");
    EXPECT_EQ(day_part("2026-11-05T09:00"), "2026-11-05");

    std::vector<Item> items;
    // The dates are out of order on purpose, and the empty one and "next week" are too short to
    // name a day.
    for (const char* date : {"2026-11-05T14:30", "2026-11-05", "2026-11-05T09:00", "", "2026-11-06", "next week"}) {
        Item it = Item::create(date, "quillora", kit::Kind::Video, date, kit::Status::Ready);
        it.date = date;
        items.push_back(it);
    }
    auto on_day = items_on(items, "2026-11-05");
    ASSERT_EQ(on_day.size(), 3u);
    // The bare date comes first because it is a prefix of the timed ones; those follow by hour.
    EXPECT_EQ(on_day[0].date, "2026-11-05");
    EXPECT_EQ(on_day[1].date, "2026-11-05T09:00");
    EXPECT_EQ(on_day[2].date, "2026-11-05T14:30");
}

}  // namespace
