/*
 * Checks where the library lives, how items are written, listed and removed, and how stamps reveal
 * a change. An item is one JSON file whose name follows from its id, so writing the same id again
 * replaces that file. Most tests hand a temporary folder to the _in functions and read back what
 * write stored; one goes through the environment variables to cover the functions that find the
 * folder themselves. Listing passes over what it can't read, while the stamp counts those entries
 * as well.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <thread>

#include "base/testing/temp_folder.h"
#include "desktop_kit/library/item_json.h"
#include "desktop_kit/library/merge.h"
#include "desktop_kit/library/store.h"

using namespace desktop_kit::library;
namespace fs = std::filesystem;
using test_support::read_text;
using test_support::write_text;

namespace {

// The update time is given by the caller instead of taken from the clock, so tests can fix the
// order of items exactly.
Item make(std::string id, std::string date, uint64_t updated, std::string app = "quillora") {
    Item item = Item::create(std::move(id), app, Kind::Video, "T", Status::Ready);
    item.date = std::move(date);
    item.updated = updated;
    return item;
}

}  // namespace

TEST(LibraryStore, FolderFromTheVariableOrTheConfigurationFolder) {
    EXPECT_EQ(dir("/lib", fs::path("/cfg")), fs::path("/lib"));
    EXPECT_EQ(dir(std::nullopt, fs::path("/cfg")), fs::path("/cfg/orvandel/library"));
    // An empty value is unset, not the current folder.
    EXPECT_EQ(dir("", fs::path("/cfg")), fs::path("/cfg/orvandel/library"));
    // Without a configuration folder there is no default to fall back on, and an empty variable
    // doesn't supply one.
    EXPECT_EQ(dir("", std::nullopt), std::nullopt);
    EXPECT_EQ(dir(std::nullopt, std::nullopt), std::nullopt);
}

TEST(LibraryStore, OperationsFollowTheVariableAndAnEmptyOneIsUnset) {
    test_support::TempFolder tmp;
    // Set first, so that the fallback used further down lands in the temporary folder and not in
    // the library of whoever runs the test.
    test_support::ScopedEnv config("XDG_CONFIG_HOME", tmp.path.string());
    const fs::path chosen = tmp / "chosen";
    {
        test_support::ScopedEnv lib("ORVANDEL_LIBRARY", chosen.string());
        ASSERT_TRUE(upsert(make("a", "2026-11-05", 1)));
        EXPECT_TRUE(fs::exists(chosen / "af63dc4c8601ec8c.json"));
        EXPECT_EQ(load_all().size(), 1u);
        EXPECT_TRUE(get("a"));
        // 0 is the stamp of an empty or missing folder, so one stored item must give something
        // else.
        EXPECT_NE(stamp(), 0u);
        ASSERT_TRUE(desktop_kit::library::remove("a"));  // not the C library's remove
        EXPECT_FALSE(fs::exists(chosen / "af63dc4c8601ec8c.json"));
    }
    // Run from inside the temporary folder: an empty value must not mean the current folder.
    const fs::path before = fs::current_path();
    fs::current_path(tmp.path);
    test_support::ScopedEnv lib("ORVANDEL_LIBRARY", "");
    auto stored = upsert(make("a", "2026-11-05", 1));
    // Put back before the assertion: a failed ASSERT returns at once and would leave the whole
    // process in the temporary folder.
    fs::current_path(before);
    ASSERT_TRUE(stored) << stored.error().text;
    EXPECT_FALSE(fs::exists(tmp / "af63dc4c8601ec8c.json"));
    EXPECT_TRUE(fs::exists(tmp / "orvandel" / "library" / "af63dc4c8601ec8c.json"));
    EXPECT_EQ(dir(), tmp / "orvandel" / "library");
}

TEST(LibraryStore, WriteCreatesTheFolderAndOneFileNamedByTheId) {
    test_support::TempFolder tmp;
    // Neither "a" nor "lib" exists yet, so write has to create both levels.
    const fs::path folder = tmp / "a" / "lib";
    Item item = make("a", "2026-11-05", 7);
    ASSERT_TRUE(write(folder, item));
    std::vector<fs::path> names;
    for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    // The full listing is compared, so a temporary file left beside the item would fail here.
    EXPECT_EQ(names, std::vector<fs::path>{"af63dc4c8601ec8c.json"});
    EXPECT_EQ(read_text(folder / "af63dc4c8601ec8c.json"), to_text(item).value());
    EXPECT_EQ(get_in(folder, "a"), item);
}

TEST(LibraryStore, FailedWriteLeavesTheStoredFile) {
    test_support::TempFolder tmp;
    Item item = make("a", "2026-11-05", 7);
    ASSERT_TRUE(write(tmp.path, item));
    const std::string before = read_text(file_of(tmp.path, "a"));
    // The byte 0xFE can't occur in UTF-8, yet a file path may hold it. JSON text can't, so the
    // item fails while it is turned into text.
    auto bad = std::move(item).with_file("/x/\xfe.mov", Role::Video);
    auto r = write(tmp.path, bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "path contains invalid UTF-8 characters");
    // The earlier content is still there byte for byte: the failure came before the stored file
    // was touched.
    EXPECT_EQ(read_text(file_of(tmp.path, "a")), before);
}

TEST(LibraryStore, ListingSkipsOtherEntriesAndUnreadableFiles) {
    test_support::TempFolder tmp;
    Item good = make("good", "2026-11-05", 1);
    // The one entry here that is listed: a regular file with a lower-case ".json" extension and a
    // complete item inside.
    write_text(tmp / "0000000000000001.json", to_text(good).value());
    // This and the next two hold valid items and are skipped for their names alone: the
    // extension's case counts, ".tmp" is another extension, and ".json" by itself is a name
    // without one.
    write_text(tmp / "x.JSON", to_text(make("x", "2026-11-05", 1)).value());
    write_text(tmp / "y.json.tmp", to_text(make("y", "2026-11-05", 1)).value());
    write_text(tmp / ".json", to_text(make("z", "2026-11-05", 1)).value());
    // Proper JSON, but without the members an item must have.
    write_text(tmp / "bad.json", "{\"id\": \"b\"}");
    fs::create_directory(tmp / "folder.json");
    ASSERT_EQ(mkfifo((tmp / "pipe.json").c_str(), 0600), 0);  // would block a reader forever
    EXPECT_EQ(load_in(tmp.path), std::vector<Item>{good});
    // A missing folder reads as an empty library, not as an error.
    EXPECT_EQ(load_in(tmp / "missing"), std::vector<Item>{});
}

TEST(LibraryStore, ListingPassesOverMalformedItemFiles) {
    test_support::TempFolder tmp;
    Item good = make("good", "2026-11-05", 1);
    ASSERT_TRUE(write(tmp.path, good));
    // The members that all the malformed texts share and that are right in themselves, so each
    // text fails for the one fault added to it.
    const std::string head = R"("id": "m", "app": "x", "kind": "video", "title": "T")";
    const std::string malformed[] = {
        "{" + head + R"(, "status": "ready"})",                                   // no date
        "{" + head + R"(, "status": "ready", "date": "d", "date": "e"})",         // repeated key
        "{" + head + R"(, "status": "Ready", "date": "d"})",                      // capital status
        "{" + head + R"(, "status": "ready", "date": "d", "tags": null})",
        "{" + head + R"(, "status": "ready", "date": "d", "updated": 1.5})",
        "{" + head + R"(, "status": "ready", "date": "d"} trailing)",
        "\xEF\xBB\xBF{" + head + R"(, "status": "ready", "date": "d"})",         // byte-order mark
    };
    // Gives the files m0.json to m6.json, which the listing does open, so they are skipped for
    // their content and not their names.
    for (size_t i = 0; i < std::size(malformed); ++i)
        write_text(tmp / ("m" + std::to_string(i) + ".json"), malformed[i]);
    EXPECT_EQ(load_in(tmp.path), std::vector<Item>{good});

    // An extra key of another version reads; the next write leaves it out.
    const fs::path extra = file_of(tmp.path, "x");
    // Written under the name file_of gives for this id, so that the write below replaces this very
    // file instead of adding a second.
    write_text(extra, "{" + std::string(R"("id": "x", "app": "x", "kind": "video", "title": "T")") +
                          R"(, "status": "ready", "date": "2026-11-04", "colour": "red"})");
    auto listed = load_in(tmp.path);
    ASSERT_EQ(listed.size(), 2u);
    // Second because its date, 2026-11-04, is a day before that of "good".
    EXPECT_EQ(listed[1].id, "x");
    ASSERT_TRUE(write(tmp.path, listed[1]));
    EXPECT_EQ(read_text(extra).find("colour"), std::string::npos);
    EXPECT_EQ(get_in(tmp.path, "x"), listed[1]);
}

TEST(LibraryStore, ListingOrderIsDateThenUpdatedNewestFirst) {
    test_support::TempFolder tmp;
    // Dates compare as text, so "2026-11-05T09:00" sorts above the plain "2026-11-05" and d leads
    // despite its update time of 1. c and a share a date and are ordered by 200 over 100. e has an
    // older day, which its 999 can't outweigh, and b's empty date puts it last.
    for (auto& item : {make("a", "2026-11-05", 100), make("b", "", 900), make("c", "2026-11-05", 200),
                       make("d", "2026-11-05T09:00", 1), make("e", "2026-11-04", 999)})
        ASSERT_TRUE(write(tmp.path, item));
    std::vector<std::string> ids;
    for (auto& item : load_in(tmp.path)) ids.push_back(item.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"d", "c", "a", "e", "b"}));
}

TEST(LibraryStore, RemoveAndRetain) {
    test_support::TempFolder tmp;
    // Removing an id that isn't stored counts as success.
    EXPECT_TRUE(remove_in(tmp.path, "never stored"));
    for (auto& item : {make("quillora:/a", "d", 1), make("quillora:/b", "d", 1), make("other:/c", "d", 1),
                       make("quillora:/d", "d", 1, "dunmire")})
        ASSERT_TRUE(write(tmp.path, item));
    // An item goes only if its app and its id's prefix both match and it isn't in the list. So
    // "quillora:/a" goes, "/b" is kept by the list, "other:/c" by its prefix and "/d" by its app.
    ASSERT_TRUE(retain_in(tmp.path, "quillora", "quillora:", {"quillora:/b"}));
    std::set<std::string> left;
    for (auto& item : load_in(tmp.path)) left.insert(item.id);
    EXPECT_EQ(left, (std::set<std::string>{"quillora:/b", "other:/c", "quillora:/d"}));
    // An empty list keeps nothing of that app and prefix, so "/b" goes now.
    ASSERT_TRUE(retain_in(tmp.path, "quillora", "quillora:", {}));
    EXPECT_FALSE(get_in(tmp.path, "quillora:/b"));
    EXPECT_TRUE(remove_in(tmp.path, "other:/c"));
    EXPECT_FALSE(fs::exists(file_of(tmp.path, "other:/c")));
}

TEST(LibraryStore, StampCountsEveryEntryAndEveryTouch) {
    test_support::TempFolder tmp;
    EXPECT_EQ(stamp_in(tmp.path), 0u);
    EXPECT_EQ(stamp_in(tmp / "missing"), 0u);
    uint64_t last = 0;
    // Listing would skip the last two names, but the stamp must change for them too.
    for (const char* name : {"0000000000000001.json", "x.JSON", "y.json.tmp"}) {
        write_text(tmp / name, "{}");
        uint64_t s = stamp_in(tmp.path);
        EXPECT_NE(s, last) << name;
        last = s;
    }
    // Moves only the time; names, count and content stay as they are. Three whole seconds show
    // even where file times are coarse.
    fs::last_write_time(tmp / "x.JSON", fs::last_write_time(tmp / "x.JSON") + std::chrono::seconds(3));
    EXPECT_NE(stamp_in(tmp.path), last);
}

TEST(LibraryStore, StampOfAnEntryAtTheEpoch) {
    test_support::TempFolder tmp;
    const fs::path file = tmp / "0000000000000001.json";  // 21 bytes
    write_text(file, "{}");
    // The file clock has an epoch of its own, so the system clock's zero is converted to it.
    fs::last_write_time(file, std::chrono::file_clock::from_sys(std::chrono::sys_seconds{}));
    // One more than the name's 21 bytes: an entry whose time is zero still counts.
    EXPECT_EQ(stamp_in(tmp.path), 22u);
}

TEST(LibraryStore, FolderStampIsSortedAndSeesChanges) {
    test_support::TempFolder tmp;
    // Created in reverse order, so that finding "a" first shows the sorting.
    write_text(tmp / "b", "1");
    write_text(tmp / "a", "1");
    auto first = folder_stamp(tmp.path);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].first, tmp / "a");
    EXPECT_TRUE(first[0].second);
    fs::last_write_time(tmp / "b", fs::last_write_time(tmp / "b") + std::chrono::seconds(5));
    EXPECT_NE(folder_stamp(tmp.path), first);
    EXPECT_TRUE(folder_stamp(tmp / "missing").empty());
    EXPECT_EQ(modified(tmp / "b"), fs::last_write_time(tmp / "b"));
    EXPECT_EQ(modified(tmp / "missing"), std::nullopt);
}
