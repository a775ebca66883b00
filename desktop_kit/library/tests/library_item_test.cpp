/*
 * Checks the library's item record on its own, away from any store: the JSON text it is written
 * as, what the reader accepts or refuses, and the small helpers for file names, kinds, statuses
 * and path text. full_item supplies a filled record for the round trip, where to_text and
 * from_text must undo one another; a sparse record covers the defaults. Both functions return
 * either a value or an error with a text, so the tests check the result before they look inside
 * it.
 */
#include <gtest/gtest.h>

#include "desktop_kit/library/item.h"
#include "desktop_kit/library/item_json.h"

using namespace desktop_kit::library;

namespace {

// The values differ from the defaults, so a field dropped on the way out or in breaks the final
// comparison. Quotes, a newline, a tab and an accented letter put escaping and UTF-8 to the test
// in the same pass.
Item full_item() {
    Item item;
    item.id = "quillora:/takes/2026-11-05 09.00.00";
    item.app = "quillora";
    item.kind = Kind::Social;
    item.title = "Launch \"day\"\n";
    item.status = Status::Queued;
    item.manual = true;
    item.auto_status = Status::Ready;
    item.network = "mastodon";
    item.files = {{"/takes/a/screen.mov", Role::Source}, {"/takes/a.mp4", Role::Video}};
    item.tags = {"launch", "café"};
    item.links = {{"fennoway", "Post", "post:7"}};
    item.date = "2026-11-05T09:00";
    item.open = "/takes/a";
    item.notes = "first\tline";
    item.url = "https://example.com/p";
    item.updated = 1794000000;
    return item;
}

}  // namespace

TEST(LibraryItem, FileNameIsTheFnvHashOfTheId) {
    // This is 64-bit FNV-1a in 16 hex digits: the offset basis cbf29ce484222325 is xored with 0x61
    // for "a" and multiplied by the prime 100000001b3. Stored items are found by this name, so
    // another hash would lose sight of the files already written.
    EXPECT_EQ(file_of("/lib", "a"), std::filesystem::path("/lib/af63dc4c8601ec8c.json"));
    EXPECT_EQ(file_of("/lib", ""), std::filesystem::path("/lib/cbf29ce484222325.json"));
}

TEST(LibraryItem, WritesEveryFieldInRecordOrder) {
    // The comparison is byte for byte: key order, two-space indent, no newline at the end. In a
    // raw string \" and \n are two characters each, which is how the JSON escapes look, while é
    // stays plain UTF-8.
    const char* expected = R"({
  "id": "quillora:/takes/2026-11-05 09.00.00",
  "app": "quillora",
  "kind": "social",
  "title": "Launch \"day\"\n",
  "status": "queued",
  "manual": true,
  "auto": "ready",
  "network": "mastodon",
  "files": [
    {
      "path": "/takes/a/screen.mov",
      "role": "source"
    },
    {
      "path": "/takes/a.mp4",
      "role": "video"
    }
  ],
  "tags": [
    "launch",
    "café"
  ],
  "links": [
    {
      "app": "fennoway",
      "label": "Post",
      "target": "post:7"
    }
  ],
  "date": "2026-11-05T09:00",
  "open": "/takes/a",
  "notes": "first\tline",
  "url": "https://example.com/p",
  "updated": 1794000000
})";
    auto text = to_text(full_item());
    ASSERT_TRUE(text) << text.error().text;
    EXPECT_EQ(*text, expected);
    auto back = from_text(*text);
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(*back, full_item());
}

TEST(LibraryItem, EmptyFieldsLeaveTheirKeysOutButFilesStays) {
    // The item leaves manual, auto_status, network, tags, links, open, notes and url unset, and
    // their keys must be missing from the text. An empty file list is still written, as [].
    Item item;
    item.id = "a";
    item.app = "library";
    item.kind = Kind::Video;
    item.title = "T";
    item.status = Status::Ready;
    item.date = "2026-11-05";
    item.updated = 5;
    const char* expected = R"({
  "id": "a",
  "app": "library",
  "kind": "video",
  "title": "T",
  "status": "ready",
  "files": [],
  "date": "2026-11-05",
  "updated": 5
})";
    EXPECT_EQ(to_text(item).value_or(""), expected);
    auto back = from_text(expected);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, item);
    // A missing "manual" reads as false and a missing "auto" as no value at all, which is
    // different from any status.
    EXPECT_FALSE(back->manual);
    EXPECT_FALSE(back->auto_status);
}

TEST(LibraryItem, PathsThatAreNotUtf8CannotBeWritten) {
    // The byte ff cannot occur in UTF-8, and JSON text must be UTF-8. Writing therefore fails
    // instead of replacing the byte, since a changed path would name another file.
    Item item = Item::create("a", "library", Kind::Video, "T", Status::Ready).with_file("/x/\xff.mov", Role::Video);
    auto text = to_text(item);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().text, "path contains invalid UTF-8 characters");
}

TEST(LibraryItem, ReadingIsStrict) {
    // Holds the required keys except the date, without braces, so a row can add its own tail. With
    // a date added it is the smallest valid item; with only the closing brace it is the "missing
    // date" row.
    const std::string head = R"("id": "a", "app": "x", "kind": "video", "title": "T", "status": "ready")";
    // Some limits here are easy to loosen by accident. 2.0 is refused for "updated" although it is
    // a whole number, repeated keys are refused even inside a value that is otherwise skipped, and
    // null is accepted for auto, url and network but not for tags, manual or open. The NUL rows
    // add the byte through std::string(1, '\0'), because a plain literal converted to a string
    // would end there.
    struct Case { std::string text; bool ok; const char* why; } cases[] = {
        {"{" + head + R"(, "date": "d"})", true, "minimal"},
        {"  {" + head + R"(, "date": "d"}  )" "\n", true, "white space around"},
        {"{" + head + "}", false, "missing date"},
        {R"({"app": "x", "kind": "video", "title": "T", "status": "ready", "date": "d"})", false, "missing id"},
        {"{" + head + R"(, "date": "d", "date": "e"})", false, "repeated key"},
        {"{" + head + R"(, "date": "d", "colour": {"x": 1, "x": 2}})", false, "repeated key inside an unknown one"},
        {R"({"id": "a", "app": "x", "kind": "video", "title": "T", "status": "Ready", "date": "d"})", false, "capital status"},
        {R"({"id": "a", "app": "x", "kind": "video", "title": "T", "status": "archived", "date": "d"})", false, "unknown status"},
        {R"({"id": "a", "app": "x", "kind": "Video", "title": "T", "status": "ready", "date": "d"})", false, "capital kind"},
        {"{" + head + R"(, "date": "d", "tags": null})", false, "null tags"},
        {"{" + head + R"(, "date": "d", "tags": [1]})", false, "number tag"},
        {"{" + head + R"(, "date": "d", "updated": 1.5})", false, "fractional updated"},
        {"{" + head + R"(, "date": "d", "updated": 2.0})", false, "updated with a fraction part"},
        {"{" + head + R"(, "date": "d", "updated": -1})", false, "negative updated"},
        {"{" + head + R"(, "date": "d", "manual": "yes"})", false, "manual not a boolean"},
        {"{" + head + R"(, "date": "d", "manual": null})", false, "manual null"},
        {"{" + head + R"(, "date": "d"} x)", false, "trailing text"},
        {"{" + head + R"(, "date": "d"}{})", false, "second value"},
        {"\xEF\xBB\xBF{" + head + R"(, "date": "d"})", false, "byte-order mark"},
        {"{" + head + R"(, "date": "d", "x": )" + std::string(129, '[') + std::string(129, ']') + "}", false, "deep nesting"},
        {"{" + head + R"(, "date": "d", "files": [{"path": "/a"}]})", false, "file without role"},
        {"{" + head + R"(, "date": "d", "files": [{"path": "/a", "role": "poster"}]})", false, "unknown role"},
        {"{" + head + R"(, "date": "d", "links": [{"app": "a", "label": "l"}]})", false, "link without target"},
        {"{" + head + R"(, "date": "d", "auto": null, "url": null, "network": null})", true, "null optionals"},
        {"{" + head + R"(, "date": "d", "open": null})", false, "null open"},
        {"{" + head + R"(, "date": "d"})" + std::string(1, '\0'), false, "NUL after the item"},
        {"{" + head + R"(, "date": "d", "notes": "a)" + std::string(1, '\0') + R"(b"})", false, "NUL inside a text"},
        {"[]", false, "array"},
        {"", false, "empty"},
    };
    for (auto& c : cases) EXPECT_EQ(from_text(c.text).has_value(), c.ok) << c.why;
}

TEST(LibraryItem, UnknownKeysAreSkippedAndDefaultsFillMissingOnes) {
    // The keys come in another order than the writer's, with the id near the end, and unknown keys
    // sit at the top level, in a file and in a link.
    auto item = from_text(R"({"colour": [1, {"a": null}], "date": "2026-11-05", "status": "posted", "title": "T",
        "kind": "blog", "app": "fennoway", "id": "p", "files": [{"path": "/a.png", "role": "image", "size": 3}],
        "links": [{"target": "t", "label": "l", "app": "a", "extra": true}]})");
    ASSERT_TRUE(item) << item.error().text;
    EXPECT_EQ(item->updated, 0u);
    EXPECT_EQ(item->kind, Kind::Blog);
    EXPECT_EQ(item->files, (std::vector<File>{{"/a.png", Role::Image}}));
    // The link's text starts with the target, yet the parts land in their own fields: they are
    // read by key, not by position.
    EXPECT_EQ(item->links, (std::vector<Link>{{"a", "l", "t"}}));
    EXPECT_FALSE(to_text(*item).value_or("").contains("colour"));
}

TEST(LibraryItem, KindOfAFileByItsExtension) {
    // Only the extension of the last path part counts, in any letter case. A name like ".mp3" is a
    // stem without an extension to std::filesystem, the dot in "/x.mp4/readme" belongs to a
    // folder, and an extension with a broken byte gives no kind.
    struct Case { const char* path; std::optional<Kind> kind; } cases[] = {
        {"/x/Clip.MOV", Kind::Video}, {"song.Flac", Kind::Audio}, {"a.webm", Kind::Video}, {"p.HEIC", Kind::Image},
        {"notes.txt", std::nullopt},  {"README", std::nullopt},   {"archive.tar.gz", std::nullopt},
        {".mp3", std::nullopt},       {"/x.mp4/readme", std::nullopt}, {"a.m\xffp4", std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(kind_of(c.path), c.kind) << c.path;
}

TEST(LibraryItem, StatusKeysAndOrder) {
    // Keys match exactly, with no trimming and no change of case.
    EXPECT_EQ(status_from_key("posted"), Status::Posted);
    EXPECT_EQ(status_from_key("Posted"), std::nullopt);
    EXPECT_EQ(status_from_key(" posted"), std::nullopt);
    // The order of the enum values carries meaning, so moving one changes what comparisons between
    // statuses say.
    EXPECT_LT(Status::Ready, Status::Queued);
    EXPECT_LT(Status::Queued, Status::Posted);
    EXPECT_EQ(label(Kind::Blog), "Blog post");
    EXPECT_EQ(label(Status::Polishing), "Polishing");
}

TEST(LibraryItem, CreateDatesTodayAndWithFileAppends) {
    Item item = Item::create("i", "quillora", Kind::Video, "T", Status::Recording)
                    .with_file("/a.mov", Role::Source)
                    .with_file("/a.mp4", Role::Video);
    EXPECT_EQ(item.date, today());
    // create and this line read the clock separately, so the seconds may differ a little.
    EXPECT_NEAR(static_cast<double>(item.updated), static_cast<double>(now()), 2);
    EXPECT_EQ(item.files.size(), 2u);
    EXPECT_EQ(item.files[1], (File{"/a.mp4", Role::Video}));
    // A new item has neither a hand-set status nor an app's reported one; those come later, from
    // edits and reports.
    EXPECT_FALSE(item.manual);
    EXPECT_FALSE(item.auto_status);
}

TEST(LibraryItem, LossyTextOfAPath) {
    EXPECT_EQ(lossy("/a/caf\xc3\xa9.mov"), "/a/café.mov");
    // Two broken bytes give two replacement characters, and the good text around them stays.
    EXPECT_EQ(lossy("/a/\xff\xfe b"), "/a/\uFFFD\uFFFD b");
    EXPECT_EQ(lossy("\xe2\x82"), "\uFFFD");  // a cut-off sequence is one replacement
}
