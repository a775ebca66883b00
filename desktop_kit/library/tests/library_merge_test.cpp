/*
 * Checks how reports from apps and edits by hand come together in one stored item, and how files
 * are added to the library. A temporary folder plays the library: upsert_in merges a report into
 * the stored file, the set_ functions change one field by hand, and get_in reads the result back
 * from disk. The set_ functions need an item that is already stored, so tests first put one there
 * with write, which skips merging, or with upsert_in. Two tests run several threads against the
 * same item to show that no change is lost between reading and writing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/testing/temp_folder.h"
#include "desktop_kit/library/merge.h"
#include "desktop_kit/library/store.h"

using namespace desktop_kit::library;
namespace fs = std::filesystem;

namespace {

// The id is fixed, so the reports of one test meet in the same stored file. The date is set to a
// past day to tell a reported date from one that an edit set to today.
Item report(Status status, std::string date = "2026-11-01", Kind kind = Kind::Video) {
    Item item = Item::create("quillora:/takes/a", "quillora", kind, "Take", status);
    item.date = std::move(date);
    return item;
}

// Moves the file's time back so a rewrite within the same second still shows.
void age(const fs::path& file) { fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(1)); }

}  // namespace

TEST(LibraryMerge, StatusLifecycle) {
    // An App step sends a report with this status and date; a Person step sets the status by hand
    // and ignores the date. The want fields describe the stored item after the step, and "today"
    // stands for the value of today().
    struct Step { enum { App, Person } who; Status status; std::string date; Status want; bool manual; std::string want_date; };
    // In the second case the app reports Ready, a person sets Posted, and the app reports Ready
    // again: the store keeps Posted, manual and the day of the edit. In the fourth, Recording
    // after Ready changes neither status nor date. Blog posts work the other way round: a report
    // of Posted replaces the hand-set Queued, clears manual and brings its own date.
    struct Case { const char* name; Kind kind; std::vector<Step> steps; } cases[] = {
        {"further along wins", Kind::Video,
         {{Step::App, Status::Recording, "2026-11-01", Status::Recording, false, "2026-11-01"},
          {Step::App, Status::Polishing, "2026-11-02", Status::Polishing, false, "2026-11-02"}}},
        {"a hand-set posted survives ready and polishing", Kind::Video,
         {{Step::App, Status::Ready, "2026-11-01", Status::Ready, false, "2026-11-01"},
          {Step::Person, Status::Posted, "", Status::Posted, true, "today"},
          {Step::App, Status::Ready, "2026-11-03", Status::Posted, true, "today"},
          {Step::App, Status::Polishing, "2026-11-03", Status::Posted, true, "today"}}},
        {"a hand-set planned survives the same report", Kind::Video,
         {{Step::App, Status::Ready, "2026-11-01", Status::Ready, false, "2026-11-01"},
          {Step::Person, Status::Planned, "", Status::Planned, true, "today"},
          {Step::App, Status::Ready, "2026-11-03", Status::Planned, true, "today"}}},
        {"a report never moves back", Kind::Audio,
         {{Step::App, Status::Ready, "2026-11-01", Status::Ready, false, "2026-11-01"},
          {Step::App, Status::Recording, "2026-11-05", Status::Ready, false, "2026-11-01"}}},
        {"posts follow their writer", Kind::Blog,
         {{Step::App, Status::Queued, "2026-11-01", Status::Queued, false, "2026-11-01"},
          {Step::Person, Status::Queued, "", Status::Queued, true, "today"},
          {Step::App, Status::Posted, "2026-11-09", Status::Posted, false, "2026-11-09"}}},
    };
    for (auto& c : cases) {
        // A fresh folder for each case, shared by its steps, since a step builds on what the one
        // before it stored.
        test_support::TempFolder tmp;
        for (auto& s : c.steps) {
            if (s.who == Step::App) ASSERT_TRUE(upsert_in(tmp.path, report(s.status, s.date, c.kind))) << c.name;
            else ASSERT_TRUE(set_status_in(tmp.path, "quillora:/takes/a", s.status)) << c.name;
            auto stored = get_in(tmp.path, "quillora:/takes/a");
            ASSERT_TRUE(stored) << c.name;
            EXPECT_EQ(stored->status, s.want) << c.name;
            EXPECT_EQ(stored->manual, s.manual) << c.name;
            EXPECT_EQ(stored->date, s.want_date == "today" ? today() : s.want_date) << c.name;
            if (s.who == Step::App) {
                // The last reported status is recorded even when it is not taken over: after Ready
                // and then Recording, status stays Ready while auto_status says Recording.
                EXPECT_EQ(stored->auto_status, s.status) << c.name;
            }
        }
    }
}

TEST(LibraryMerge, UnchangedReportWritesNothing) {
    test_support::TempFolder tmp;
    Item item = report(Status::Ready);
    auto first = upsert_in(tmp.path, item);
    ASSERT_TRUE(first);
    const fs::path file = file_of(tmp.path, item.id);
    age(file);
    // Read back after ageing instead of computed, because a file system may round the time it was
    // given.
    const auto time = fs::last_write_time(file);
    // A newer time stamp alone does not count as a change. The file is left alone, and the
    // returned item carries the stored time, not the one 50 seconds later.
    item.updated = first->updated + 50;
    auto second = upsert_in(tmp.path, item);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->updated, first->updated);
    EXPECT_EQ(fs::last_write_time(file), time);
    // The counterpart: a real change must reach the disk, which also proves that the time check
    // above can notice a write.
    item.title = "New title";
    ASSERT_TRUE(upsert_in(tmp.path, item));
    EXPECT_NE(fs::last_write_time(file), time);
}

TEST(LibraryMerge, WhatPeopleAddedSurvivesAReport) {
    test_support::TempFolder tmp;
    Item stored = report(Status::Ready);
    stored.tags = {"a", "b"};
    stored.links = {{"dunmire", "Old", "t1"}, {"fennoway", "Two", "t2"}};
    stored.notes = "kept";
    stored.url = "https://example.com/v";
    stored.open = "/takes/a";
    stored.files = {{"/takes/a/screen.mov", Role::Source}, {"/takes/a.mp4", Role::Video}};
    // Stored without merging, so the report below meets exactly these fields.
    ASSERT_TRUE(write(tmp.path, stored));

    Item incoming = report(Status::Ready);
    incoming.tags = {"b", "c"};
    incoming.links = {{"fennoway", "New", "t2"}};
    incoming.files = {{"/takes/a/screen.mov", Role::Source}};
    auto merged = upsert_in(tmp.path, incoming);
    ASSERT_TRUE(merged);
    // The report's tags come first in their order, then the stored ones it lacks: {b, c} over {a,
    // b} gives b, c, a, with b only once.
    EXPECT_EQ(merged->tags, (std::vector<std::string>{"b", "c", "a"}));
    // The fennoway link to t2 is on both sides, so it appears once and takes the report's label
    // "New" in place of "Two". The stored link that the report does not mention follows it.
    EXPECT_EQ(merged->links, (std::vector<Link>{{"fennoway", "New", "t2"}, {"dunmire", "Old", "t1"}}));
    // An empty text in a report means the app has nothing to say, so the stored notes and url
    // stay. Non-empty ones replace them, as the second report shows.
    EXPECT_EQ(merged->notes, "kept");
    EXPECT_EQ(merged->url, "https://example.com/v");
    EXPECT_EQ(merged->open, "");  // the app's own fields are its own, also when empty
    // Files are replaced as a whole, not joined as tags are: /takes/a.mp4 is gone because the
    // report no longer lists it.
    EXPECT_EQ(merged->files, incoming.files);
    EXPECT_EQ(get_in(tmp.path, incoming.id), merged);

    incoming.notes = "new notes";
    incoming.url = "https://example.com/w";
    auto again = upsert_in(tmp.path, incoming);
    EXPECT_EQ(again->notes, "new notes");
    EXPECT_EQ(again->url, "https://example.com/w");
}

TEST(LibraryMerge, UnreadableStoredFileIsWrittenOver) {
    test_support::TempFolder tmp;
    Item item = report(Status::Ready);
    // Cut-off JSON cannot be merged with, so the report is stored as if it were the first. Edits
    // by hand treat such a file differently: they fail and leave it as it is.
    test_support::write_text(file_of(tmp.path, item.id), "{\"id\": ");
    auto r = upsert_in(tmp.path, item);
    ASSERT_TRUE(r);
    EXPECT_EQ(get_in(tmp.path, item.id), r);
}

TEST(LibraryMerge, ThreadsOfOneProcessLoseNoTag) {
    // Four threads send 25 reports each, with one tag per report that no other uses. Merging joins
    // tags, so all 100 must be there at the end; if two threads read the same state and both
    // wrote, one tag would vanish and the count would fall short.
    test_support::TempFolder tmp;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                Item item = report(Status::Ready);
                item.tags = {"t" + std::to_string(t) + "-" + std::to_string(i)};
                (void)upsert_in(tmp.path, item);
            }
        });
    for (auto& th : threads) th.join();
    auto stored = get_in(tmp.path, "quillora:/takes/a");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->tags.size(), 100u);
}

TEST(LibraryMerge, EditsByHandBetweenReportsOfAnotherThreadStay) {
    // The takes sync reports on the pool while the person edits on the UI thread: a report that
    // read the item before an edit must not write it back without the edit.
    test_support::TempFolder tmp;
    const std::string id = "quillora:/takes/a";
    // The item has to exist before the first edit, because editing one that is not stored is an
    // error.
    ASSERT_TRUE(upsert_in(tmp.path, report(Status::Ready)));
    std::atomic<bool> editing{true};
    std::atomic<int> reports{0};
    std::thread reporter([&] {
        // Runs until the flag drops or a report fails. The reports carry no notes or tags, so
        // merging has to keep those of the person.
        for (int i = 0; editing; ++i) {
            Item item = report(Status::Ready);
            item.title = "Take " + std::to_string(i);  // a change, so every report writes
            if (!upsert_in(tmp.path, item)) break;
            ++reports;
        }
    });
    // Ends the reporter however the loop below ends.
    struct Stop {
        std::atomic<bool>& editing;
        std::thread& reporter;
        // The flag must fall before the join, or the join would wait for a loop that never ends. A
        // failed ASSERT returns from the test early, and destroying a thread that is still
        // joinable would end the whole process.
        ~Stop() { editing = false, reporter.join(); }
    } stop{editing, reporter};
    int lost = 0;
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(set_notes_in(tmp.path, id, "note " + std::to_string(i)));
        ASSERT_TRUE(set_tags_in(tmp.path, id, {"tag " + std::to_string(i)}));
        const int seen = reports;
        // Waits for two more reports, not one. The first to be counted may have started before the
        // edits, but the second started after it and so read the item with the edits in place, or
        // showed that they were gone.
        ASSERT_TRUE(test_support::eventually([&] { return reports >= seen + 2; }));
        auto stored = get_in(tmp.path, id);
        // Comparing the whole tag list also shows that set_tags_in replaces the tags: the one from
        // the previous round must not remain.
        if (!stored || stored->notes != "note " + std::to_string(i) ||
            stored->tags != std::vector<std::string>{"tag " + std::to_string(i)})
            ++lost;
    }
    EXPECT_EQ(lost, 0);
}

TEST(LibraryEdits, SetDate) {
    test_support::TempFolder tmp;
    ASSERT_TRUE(write(tmp.path, report(Status::Ready)));
    // A social post is stored next to the video because its date cannot be moved here; the last
    // row expects that refusal.
    Item post = report(Status::Queued, "2026-11-01", Kind::Social);
    post.id = "post";
    ASSERT_TRUE(write(tmp.path, post));
    // An empty error means the edit must succeed, and only then is the stored date compared. Text
    // is trimmed first, so the message quotes " 2026-11-05 09:00" without its leading space. The
    // date must exist in the calendar and the hour must be below 24, which rules out 2026-02-30
    // and T24:00.
    struct Case { std::string id, text, error, stored; } cases[] = {
        {"quillora:/takes/a", "  2026-11-05 \n", "", "2026-11-05"},
        {"quillora:/takes/a", "2026-11-05T09:00", "", "2026-11-05T09:00"},
        {"quillora:/takes/a", "2026-11-5", "a date is like 2026-11-05 or 2026-11-05T09:00, not 2026-11-5", ""},
        {"quillora:/takes/a", " 2026-11-05 09:00", "a date is like 2026-11-05 or 2026-11-05T09:00, not 2026-11-05 09:00", ""},
        {"quillora:/takes/a", "2026-02-30", "a date is like 2026-11-05 or 2026-11-05T09:00, not 2026-02-30", ""},
        {"quillora:/takes/a", "2026-11-05T24:00", "a date is like 2026-11-05 or 2026-11-05T09:00, not 2026-11-05T24:00", ""},
        {"not stored", "x", "a date is like 2026-11-05 or 2026-11-05T09:00, not x", ""},  // checked before reading
        {"post", "2026-11-05", "a post's date is in its own file: move it in Fennoway", ""},
    };
    for (auto& c : cases) {
        auto r = set_date_in(tmp.path, c.id, c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.text << r.error().text;
            EXPECT_EQ(get_in(tmp.path, c.id)->date, c.stored);
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error().text, c.error);
        }
    }
    // The refused edit left the post as it was.
    EXPECT_EQ(get_in(tmp.path, "post")->date, "2026-11-01");
    // The date is valid this time, so the failure comes from the item that is not stored.
    EXPECT_FALSE(set_date_in(tmp.path, "not stored", "2026-11-05"));
}

TEST(LibraryEdits, StatusTagsAndNotesWriteStraightAway) {
    test_support::TempFolder tmp;
    Item item = report(Status::Ready, "2026-11-05T09:00");
    item.auto_status = Status::Ready;
    ASSERT_TRUE(write(tmp.path, item));
    ASSERT_TRUE(set_status_in(tmp.path, item.id, Status::Posted));
    auto s = get_in(tmp.path, item.id);
    // Setting a status also moves the date to today, and the old time of day goes with it.
    EXPECT_EQ(s->date, today());
    EXPECT_TRUE(s->manual);
    // An edit by hand leaves the app's last reported status alone.
    EXPECT_EQ(s->auto_status, Status::Ready);

    // Tags are trimmed, including the no-break space, and empty ones are dropped. Repeats are
    // kept, so " a " and "a" give two equal tags.
    ASSERT_TRUE(set_tags_in(tmp.path, item.id, {" a ", "", "a", "\u00a0b"}));
    EXPECT_EQ(get_in(tmp.path, item.id)->tags, (std::vector<std::string>{"a", "a", "b"}));
    ASSERT_TRUE(set_notes_in(tmp.path, item.id, "\n  idea  \n"));
    EXPECT_EQ(get_in(tmp.path, item.id)->notes, "idea");
    // Notes of nothing but spaces are trimmed to empty, which is how they are cleared.
    ASSERT_TRUE(set_notes_in(tmp.path, item.id, "   "));
    EXPECT_EQ(get_in(tmp.path, item.id)->notes, "");

    auto missing = set_tags_in(tmp.path, "gone", {"a"});
    ASSERT_FALSE(missing);
    // Only part of the message is compared, the system's own words for a file that is not there.
    EXPECT_NE(missing.error().text.find("No such file"), std::string::npos) << missing.error().text;
    test_support::write_text(file_of(tmp.path, "broken"), "{");
    // An edit needs the rest of the item in order to write it back. With an unreadable file it
    // must fail and leave the bytes untouched, so nothing more is lost.
    EXPECT_FALSE(set_notes_in(tmp.path, "broken", "x"));
    EXPECT_EQ(test_support::read_text(file_of(tmp.path, "broken")), "{");
}

TEST(LibraryEdits, AddFiles) {
    test_support::TempFolder tmp;
    // Only "media" is created here; the first write has to make the library folder itself.
    const fs::path lib = tmp / "lib";
    fs::create_directory(tmp / "media");
    for (auto name : {"song.mp3", "take.mov", "notes.txt", "Clip.MP4"}) test_support::write_text(tmp / "media" / name, "x");
    Item take = report(Status::Ready);
    take.files = {{tmp / "media" / "take.mov", Role::Source}};
    ASSERT_TRUE(write(lib, take));

    // Of the five paths, take.mov is skipped since a stored item already lists it, even when
    // spelled with "./", and notes.txt is skipped for having no known kind. The song given twice
    // yields its item twice.
    auto added = add_files_in(lib, {tmp / "media/song.mp3", tmp / "media/song.mp3", tmp / "media/./take.mov",
                                    tmp / "media/notes.txt", tmp / "media/Clip.MP4"});
    ASSERT_TRUE(added) << added.error().text;
    ASSERT_EQ(added->size(), 3u);  // the song twice, then the clip
    EXPECT_EQ((*added)[0], (*added)[1]);
    const Item& song = (*added)[0];
    // The id is built from the path, so adding the same path again leads to the same item.
    EXPECT_EQ(song.id, "library:" + (tmp / "media/song.mp3").string());
    EXPECT_EQ(song.app, "library");
    EXPECT_EQ(song.kind, Kind::Audio);
    EXPECT_EQ(song.title, "song");
    EXPECT_EQ(song.status, Status::Ready);
    EXPECT_EQ(song.files, (std::vector<File>{{tmp / "media/song.mp3", Role::Audio}}));
    EXPECT_EQ((*added)[2].kind, Kind::Video);
    EXPECT_EQ((*added)[2].files[0].role, Role::Video);
    // The take, the song and the clip: the repeated song did not become a second item.
    EXPECT_EQ(load_in(lib).size(), 3u);
}

// Each spelling of one file took its own id and became an item of its own.
TEST(LibraryEdits, AddFilesTakesOneFileNamedThreeWaysOnce) {
    test_support::TempFolder tmp;
    const fs::path lib = tmp / "lib";
    fs::create_directory(tmp / "m");
    test_support::write_text(tmp / "m" / "a.mp4", "x");
    fs::create_symlink(tmp / "m" / "a.mp4", tmp / "m" / "link.mp4");
    // The plain path, one with a doubled slash, and a symbolic link to the file.
    const std::vector<fs::path> three{tmp / "m" / "a.mp4", tmp.path.string() + "/m//a.mp4", tmp / "m" / "link.mp4"};

    auto added = add_files_in(lib, three);
    ASSERT_TRUE(added) << added.error().text;
    ASSERT_EQ(added->size(), 3u);  // the one item, once for each name
    EXPECT_EQ((*added)[0], (*added)[1]);
    EXPECT_EQ((*added)[0], (*added)[2]);
    EXPECT_EQ(load_in(lib).size(), 1u);
    // Once the file is in the library, adding it again returns an empty list, not the existing
    // item.
    EXPECT_EQ(add_files_in(lib, three)->size(), 0u);
}

TEST(LibraryEdits, SameFile) {
    test_support::TempFolder tmp;
    test_support::write_text(tmp / "target", "x");
    fs::create_symlink(tmp / "target", tmp / "link");
    // Paths that differ only in extra slashes or "." parts are equal as text, so the files need
    // not exist. Otherwise the files themselves decide: a link equals its target, while two
    // missing paths do not count as the same.
    struct Case { fs::path a, b; bool same; } cases[] = {
        {"/a//b/", "/a/b", true},
        {"/a/./b", "/a/b", true},
        {"/a/../b", "/b", false},  // ".." is not resolved without the files
        {"/nowhere/x", "/nowhere/y", false},
        {tmp / "link", tmp / "target", true},
        {tmp / "x/../target", tmp / "target", false},  // x does not exist
    };
    for (auto& c : cases) EXPECT_EQ(same_file(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST(LibraryMerge, FirstReportCreatesOneFileInTheSharedFormat) {
    test_support::TempFolder tmp;
    Item item = Item::create("a", "quillora", Kind::Video, "T", Status::Recording);
    auto stored = upsert_in(tmp.path, item);
    ASSERT_TRUE(stored);
    std::vector<fs::path> names;
    for (auto& e : fs::directory_iterator(tmp.path))
        if (e.path().filename() != ".write.lock") names.push_back(e.path().filename());  // our writers' lock
    // A first report leaves one item file, with no temporary file beside it.
    EXPECT_EQ(names, std::vector<fs::path>{"af63dc4c8601ec8c.json"});
    // The text has "auto" although the new item had none, because merging fills it from the
    // reported status. "manual" is false and so left out. The time comes from the returned item,
    // since the clock cannot be known beforehand.
    EXPECT_EQ(test_support::read_text(tmp / "af63dc4c8601ec8c.json"),
              "{\n  \"id\": \"a\",\n  \"app\": \"quillora\",\n  \"kind\": \"video\",\n  \"title\": \"T\",\n"
              "  \"status\": \"recording\",\n  \"auto\": \"recording\",\n  \"files\": [],\n  \"date\": \"" +
                  today() + "\",\n  \"updated\": " + std::to_string(stored->updated) + "\n}");
}

TEST(LibraryMerge, RewriteDropsKeysOfOtherVersions) {
    test_support::TempFolder tmp;
    const fs::path file = file_of(tmp.path, "a");
    test_support::write_text(file, R"({"id": "a", "app": "quillora", "kind": "video", "title": "T", "status": "ready",
        "auto": "ready", "date": "2026-11-05", "colour": "red"})");
    // Proves that the file can be read, so the report below is merged with it and does not simply
    // replace a broken one.
    ASSERT_TRUE(get_in(tmp.path, "a"));
    // The new title forces a write; an unchanged report would leave the file, and the unknown key
    // in it, as it was.
    Item item = Item::create("a", "quillora", Kind::Video, "New", Status::Ready);
    ASSERT_TRUE(upsert_in(tmp.path, item));
    const std::string text = test_support::read_text(file);
    EXPECT_EQ(text.find("colour"), std::string::npos);
    EXPECT_NE(text.find("\"New\""), std::string::npos);
}
