// Scoring library files for a purpose, over temporary files and a fixed clock.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/temp_folder.h"
#include "desktop_kit/library/pick.h"

namespace {
namespace fs = std::filesystem;
using namespace desktop_kit::library;
using namespace desktop_kit::library::pick;
using test_support::TempFolder;
using test_support::write_text;

// In seconds, and passed to candidates in place of the real clock, so the ages in the rows below
// are exact.
constexpr uint64_t now = 2'000'000'000;

// The song picker's request, as the editor makes it.
Want song_want() {
    // Files in other roles, such as thumbnails, are not offered, whatever their extension.
    return Want::create("quillora", "Music for this video")
        .roles({Role::Audio, Role::Source})
        .extensions({"mp3", "m4a", "wav", "aac", "flac"});
}

// The title is the id and the date is fixed, so a test sets only what it is about. With short ids
// like "a" the title adds no topic words by accident.
Item item(const std::string& id, const std::string& app, Status status, uint64_t updated,
          std::vector<File> files) {
    Item it = Item::create(id, app, Kind::Audio, id, status);
    it.files = std::move(files);
    it.updated = updated;
    it.date = "2026-01-01";
    return it;
}

// The file has to be on disk, because candidates leaves out paths that do not exist.
fs::path file(const TempFolder& dir, const std::string& name) {
    write_text(dir / name, "x");
    return dir / name;
}

TEST(Pick, Words) {
    struct Case {
        std::string text;
        std::vector<std::string> words;
    } cases[] = {
        {"The Sound of Bamako, with you", {"sound", "bamako"}},  // stop words and short runs go
        {"ça été", {"été"}},                                     // "ça" is three bytes, two characters
        {"Demo demo DEMO launch-day 2026", {"demo", "launch", "day", "2026"}},
        {"", {}},
    };
    // Text is lowercased and split at spaces and punctuation, and a repeated word is kept once,
    // where it first stood. Length is counted in characters: "ça" is too short, while "été" with
    // three is long enough.
    for (const auto& c : cases) EXPECT_EQ(words(c.text), c.words) << c.text;
}

TEST(Pick, WantBuildsAndAccepts) {
    // The second call to about adds to the topic instead of replacing it, and only "again" is new.
    // Extensions are lowercased, and accept gives them with a leading dot, joined by commas.
    const Want w = Want::create("quillora", "Music").extensions({"MP3", "m4a"}).about("Bamako sound").about("sound of Bamako, again");
    EXPECT_EQ(w.accept(), ".mp3,.m4a");
    EXPECT_EQ(w.topic, (std::vector<std::string>{"bamako", "sound", "again"}));
    EXPECT_EQ(Want::create("quillora", "Music").accept(), "");
    EXPECT_FALSE(w.many);
    EXPECT_EQ(w, Want(w));
    EXPECT_NE(w, Want::create("quillora", "Music"));
}

TEST(Pick, ScoresAndHeadlineReasons) {
    TempFolder dir;
    const fs::path song = file(dir, "song.mp3");
    // The sums show the parts: 12 for the audio role and 6 for a source, 5 for another app, 15 for
    // a planned item not used yet, 14 for less than a day old, 8 for less than a week. Only one
    // reason is shown: matching words come before "Not used yet", which comes before the age.
    struct Case {
        const char* what;
        Item item;
        Want want;
        int32_t score;
        // No value means that nothing is worth a headline, though the score may still be above
        // zero.
        std::optional<std::string_view> reason;
    } cases[] = {
        {"another app's fresh ready song that shares two words with the post",
         [&] {
             // The lambda is called on the spot, so a row can change fields that item() does not
             // take.
             Item it = item("a", "dunmire", Status::Ready, now - 3600, {{song, Role::Audio}});
             it.tags = {"bamako", "sound"};
             return it;
         }(),
         song_want().about("Sound of Bamako at night"), 80, "Matches this post"},
        {"not used yet beats made today",
         item("b", "quillora", Status::Planned, now - 10, {{song, Role::Audio}}), song_want(), 12 + 15 + 14, "Not used yet"},
        {"from another app alone is no headline",
         [&] {
             Item it = item("c", "fennoway", Status::Posted, now - 700'000, {{song, Role::Source}});
             return it;
         }(),
         song_want(), 6 + 5, std::nullopt},
        {"five topic words count as four",
         [&] {
             // A topic word earns 12, but only four count: five matches give 48, not 60.
             Item it = item("d", "library", Status::Posted, now - 700'000, {{song, Role::Audio}});
             it.title = "alpha bravo charlie delta echo";
             return it;
         }(),
         song_want().about("alpha bravo charlie delta echo"), 12 + 48, "Matches this post"},
        {"a day old is this week",
         item("e", "library", Status::Posted, now - 86'400, {{song, Role::Audio}}), song_want(), 12 + 8, "This week"},
        {"a week old earns nothing",
         item("f", "library", Status::Posted, now - 604'800, {{song, Role::Audio}}), song_want(), 12, std::nullopt},
        {"an update in the future counts as now",
         item("g", "library", Status::Posted, now + 5000, {{song, Role::Audio}}), song_want(), 12 + 14, "Made today"},
    };
    // The age limits are exclusive: exactly 86,400 seconds is already "This week", and exactly
    // 604,800 earns nothing. Times are unsigned, so a plain subtraction for an update 5,000
    // seconds ahead would wrap round to a huge age; it has to count as zero.
    for (const auto& c : cases) {
        auto list = candidates({c.item}, c.want, now);
        ASSERT_EQ(list.size(), 1u) << c.what;
        EXPECT_EQ(list[0].score, c.score) << c.what;
        EXPECT_EQ(list[0].reason, c.reason) << c.what;
    }
}

TEST(Pick, FiltersFiles) {
    TempFolder dir;
    const fs::path recording = file(dir, "screen.mov");
    const fs::path sibling = file(dir, "voice.wav");
    const fs::path loud = file(dir, "SONG.MP3");
    const fs::path bare = file(dir, "song");
    const fs::path used = file(dir, "used.mp3");
    fs::create_symlink(used, dir / "link.mp3");
    const fs::path gone = dir / "gone.mp3";
    const fs::path text = file(dir, "notes.txt");

    // Adds "mov", so the recording has an accepted role and extension and is left out only for
    // being the recording itself.
    Want want = song_want().extensions({"mp3", "m4a", "wav", "aac", "flac", "mov"});
    want.recording = recording;
    // The used file is named through a link, so leaving out used.mp3 takes a comparison of files,
    // not of spellings.
    want.used = {dir / "link.mp3"};
    // Only voice.wav and SONG.MP3 may remain. The others fail for one reason each: the recording
    // itself, no extension, already used, not on disk, a wrong extension, and a role that was not
    // asked for.
    const std::vector<Item> items = {
        item("take", "quillora", Status::Posted, 0, {{recording, Role::Source}, {sibling, Role::Audio}}),
        item("others", "library", Status::Posted, 0,
             {{loud, Role::Audio}, {bare, Role::Audio}, {used, Role::Audio}, {gone, Role::Audio}, {text, Role::Audio},
              {file(dir, "cover.mp3"), Role::Thumbnail}}),
    };
    auto list = candidates(items, want, now);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, sibling);
    EXPECT_EQ(list[0].reason, "Same recording");
    // 100 for sharing an item with the recording, plus 12 for the audio role. The app is the one
    // that asks, so the 5 for another app is not added.
    EXPECT_EQ(list[0].score, 100 + 12);
    EXPECT_EQ(list[1].path, loud);
}

// Enough files that their metadata is read on several threads: each file keeps its own answer.
TEST(Pick, LargeLibraryFiltersEachFile) {
    TempFolder dir;
    std::vector<Item> items;
    std::vector<fs::path> songs;
    for (int i = 0; i < 3000; ++i) {
        const fs::path song = file(dir, "song" + std::to_string(i) + ".mp3");
        songs.push_back(song);
        items.push_back(item("i" + std::to_string(i), "library", Status::Posted, 0,
                             {{song, Role::Audio}, {dir / ("cover" + std::to_string(i) + ".png"), Role::Thumbnail}}));
    }
    // Removes songs 0, 7, 14 and so on up to 2996. Songs 2500 and 2999 are not among them, so the
    // first is missing from the result only because it is used, and the second can be offered.
    for (int i = 0; i < 3000; i += 7) fs::remove(songs[i]);
    fs::create_symlink(songs[2500], dir / "link.mp3");
    Want want = song_want();
    want.used = {dir / "link.mp3"};
    // Makes the cover of the last item the recording. The file is written just below, as the loop
    // only named the covers and did not create them.
    want.recording = dir / "cover2999.png";
    write_text(*want.recording, "x");

    const auto list = candidates(items, want, now);
    std::set<fs::path> offered;
    for (const Candidate& c : list) offered.insert(c.path);
    for (int i = 0; i < 3000; ++i)
        EXPECT_EQ(offered.contains(songs[i]), i % 7 != 0 && i != 2500) << i;
    ASSERT_FALSE(list.empty());
    // Song 2999 is last in the store, so it can only come first through the points for the shared
    // recording. An answer given to the wrong file would show here or in the loop above.
    EXPECT_EQ(list.front().path, songs[2999]);
    EXPECT_EQ(list.front().reason, "Same recording");
}

TEST(Pick, OrderTitlesAndTexts) {
    TempFolder dir;
    const fs::path a = file(dir, "a.mp3"), b = file(dir, "b.mp3"), c = file(dir, "c.mp3");
    const fs::path odd = file(dir, std::string("bad\xff") + ".mp3");
    Item older = item("older", "library", Status::Posted, 0, {{a, Role::Audio}});
    // The time of day is dropped when days are compared, so this item ties with "blank" and comes
    // first by its place in the store. The candidate's date is cut to the day too.
    older.date = "2026-01-01T09:00";
    Item newer = item("newer", "library", Status::Posted, 0, {{b, Role::Audio}, {c, Role::Audio}});
    newer.title = "Cuts";
    newer.date = "2026-02-01";
    newer.network = "mastodon";
    newer.tags = {"x", "y"};
    newer.links = {{"fennoway", "Draft one", "t1"}, {"fennoway", "Draft two", "t2"}};
    Item blank = item("blank", "library", Status::Posted, 0, {{odd, Role::Audio}});
    // A title of spaces counts as none, and the file name without its extension takes its place,
    // with the broken byte replaced.
    blank.title = "  ";
    blank.date = "2026-01-01";

    auto list = candidates({older, newer, blank}, song_want(), now);
    ASSERT_EQ(list.size(), 4u);
    // Equal scores: the later day first, then store order.
    EXPECT_EQ(list[0].title, "Cuts · b");
    EXPECT_EQ(list[1].title, "Cuts · c");
    EXPECT_EQ(list[2].id, "older");
    EXPECT_EQ(list[2].date, "2026-01-01");
    EXPECT_EQ(list[3].title, "bad\uFFFD");
    // The kind's label, the network and the tags, joined by dots.
    EXPECT_EQ(list[0].detail, "Audio · mastodon · x, y");
    EXPECT_EQ(list[0].links, (std::vector<std::string>{"Draft one", "Draft two"}));
    EXPECT_EQ(list[2].title, "older");
}

TEST(Pick, Matches) {
    Candidate c;
    c.title = "Night walk";
    c.detail = "Audio · ambient";
    c.app = "quillora";
    c.path = "/music/Walk.MP3";
    struct Case {
        const char* search;
        bool matches;
    } cases[] = {{"", true}, {"   ", true}, {"QUILLORA", true}, {"night  walk.mp3", true},
                 {"ambient dunmire", false}, {"\u00a0walk\u00a0", true}};
    // The search is split at white space, including no-break spaces, and all its words must be
    // found, in any letter case and in any of the fields. "night" is in the title and "walk.mp3"
    // in the path, so that search matches; "ambient dunmire" fails on its second word. A search
    // without words matches.
    for (const auto& k : cases) EXPECT_EQ(c.matches(k.search), k.matches) << k.search;
}

}  // namespace
