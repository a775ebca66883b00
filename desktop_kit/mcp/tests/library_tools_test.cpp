/*
 * Calls the library tools by name with JSON arguments and checks the answers, the refusal texts
 * and what stays on disk. Each fixture test has its own temporary library, which the tools find
 * through an environment variable. Items are mostly written straight into the store, so a tool is
 * tested on known data, not on what another tool made. A successful answer and a refusal both come
 * back as one JSON value, a refusal being a string that starts with "error: ". After refused calls
 * the store is read again, since a right error text doesn't prove that nothing was written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/testing/temp_folder.h"
#include "desktop_kit/foundation/dates.h"
#include "desktop_kit/library/store.h"
#include "desktop_kit/mcp/library_tools.h"

using namespace desktop_kit;
using library::Item;
using library::Kind;
using library::Status;
using mcp::Json;
namespace fs = std::filesystem;

namespace {

// The order of the two members matters: env is initialised from folder, so folder has to be
// declared first. Members go in reverse order, so the variable is let go before the folder is.
// GoogleTest builds a new fixture for each test, so no items carry over from one to the next.
struct LibraryTools : ::testing::Test {
    test_support::TempFolder folder;
    // The library is a subfolder, so the media files that tests put beside it are never taken for
    // item files.
    test_support::ScopedEnv env{"ORVANDEL_LIBRARY", (folder / "library").string()};

    // Writes to the store without going through a tool. ASSERT_TRUE leaves only this helper: a
    // failed write marks the test as failed, but the test itself runs on.
    void add(Item item) { ASSERT_TRUE(library::write(folder / "library", item)); }
    // The title is built from the app, so "dunmire" gives "Title of dunmire"; the query case in
    // ListFiltersAndLimits relies on that. The date is stored unchecked, so a test can pass an
    // empty one for an undated item.
    Item item(std::string id, std::string app, Kind kind, Status status, std::string date) {
        Item i = Item::create(std::move(id), app, kind, "Title of " + app, status);
        i.date = std::move(date);
        return i;
    }
    // The answer's value, or its error text as a string value.
    Json run(std::string_view name, std::string_view arguments) {
        // The answer has two layers: the outer one is empty when no tool has that name, the inner
        // one holds either a value or an error. Arguments that aren't JSON make parse throw, so a
        // typing slip in a test fails loudly.
        auto answer = mcp::library_tools::call(name, Json::parse(arguments));
        EXPECT_TRUE(answer) << name << " is a library tool";
        // EXPECT_TRUE only records the failure, so this return is what keeps the lines below from
        // dereferencing an empty answer.
        if (!answer) return nullptr;
        // An error becomes a plain string and so can't equal an object answer. Tests that need a
        // success can simply ask for is_object().
        return *answer ? **answer : Json("error: " + answer->error().text);
    }
};

}  // namespace

// Needs no fixture, as the list is read without a library. The order of the names is checked first
// because the later checks pick tools by index: 0 is list_media, 3 is plan_media, 8 is add_media.
TEST(LibraryToolList, NineEntriesWithTheirSchemas) {
    auto tools = mcp::library_tools::tools();
    std::vector<std::string> names;
    for (auto& t : tools) names.push_back(t["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"list_media", "get_media", "calendar", "plan_media", "fulfil_plan",
                                               "set_media_status", "set_media_tags", "set_media_notes", "add_media"}));
    // Every argument of list_media and calendar may be left out, so their schemas carry no
    // "required" at all, not an empty list.
    EXPECT_FALSE(tools[0]["inputSchema"].contains("required"));
    EXPECT_FALSE(tools[2]["inputSchema"].contains("required"));
    // JSON arrays compare in order, so a reordered "required" or "enum" fails here too.
    EXPECT_EQ(tools[3]["inputSchema"]["required"], Json::parse(R"(["title","date"])"));
    EXPECT_EQ(tools[0]["inputSchema"]["properties"]["kind"]["enum"], Json::parse(R"(["video","audio","image","blog","social"])"));
    EXPECT_EQ(tools[5]["inputSchema"]["properties"]["status"]["enum"],
              Json::parse(R"(["planned","recording","polishing","ready","queued","posted","published"])"));
    EXPECT_EQ(tools[3]["inputSchema"]["properties"]["kind"]["enum"], tools[0]["inputSchema"]["properties"]["kind"]["enum"]);
    EXPECT_EQ(tools[0]["inputSchema"]["properties"]["app"]["enum"], Json::parse(R"(["quillora","dunmire","fennoway","library"])"));
    // The four tools that act on an existing item describe its id in the same words. fulfil_plan
    // has an id as well, but there it means the finished item, so its description differs and is
    // checked on its own.
    for (int i : {1, 5, 6, 7}) EXPECT_EQ(tools[i]["inputSchema"]["properties"]["id"], tools[1]["inputSchema"]["properties"]["id"]);
    EXPECT_EQ(tools[4]["inputSchema"]["properties"]["id"]["description"], "The item made for it.");
    // Compares one whole entry as text, which pins "additionalProperties":false and the absence of
    // extra members. Members are written in alphabetical order, so "description" comes before
    // "inputSchema" and "name".
    EXPECT_EQ(tools[8].dump(),
              R"({"description":"Adds video, audio or picture files to the library where they are (nothing is copied), as ready. Files already in it are left out.","inputSchema":{"additionalProperties":false,"properties":{"paths":{"description":"Absolute paths.","items":{"type":"string"},"type":"array"}},"required":["paths"],"type":"object"},"name":"add_media"})");
    EXPECT_NE(tools[2]["description"].get<std::string>().find("from `from` to `to`"), std::string::npos);
    // Searches the text of the whole list, so the word may not appear in a description either, not
    // just as a schema key.
    EXPECT_FALSE(tools.dump().find("default") != std::string::npos);
}

// The item and the media file are real, so a case that names them can fail only for the fault it
// is about.
TEST_F(LibraryTools, ArgumentErrors) {
    add(item("take-1", "quillora", Kind::Video, Status::Ready, "2026-11-02"));
    fs::create_directories(folder / "media");
    test_support::write_text(folder / "media" / "a.mp4", "x");
    std::string a = (folder / "media" / "a.mp4").string();
    // Where a case has several faults, the expected text pins which is reported first: for
    // plan_media a missing title, then the date, then the kind. Text is trimmed before it is
    // judged, so an id of two spaces counts as missing and " tomorrow " is quoted without its
    // spaces. A lone "to" of 2000-01-01 is before "from" because "from" falls back to today. Times
    // stop at 23:59, so 24:00 and 23:60 are both refused.
    struct Case { std::string_view tool; std::string arguments; std::string error; } cases[] = {
        {"get_media", "{}", "id is required"},
        {"get_media", R"({"id":"  "})", "id is required"},
        {"get_media", R"({"id":7})",
         "id should be a text in quotes, not 7. Nothing was done: call the tool again with id written that way."},
        {"get_media", "[\"take-1\"]", R"(get_media: the arguments should be an object of named values, not ["take-1"]. Nothing was done.)"},
        {"get_media", R"({"id":"nope"})", "no item nope (list_media gives them)"},
        {"calendar", R"({"from":"2026-13-01"})", "from is a day like 2026-11-02, not 2026-13-01"},
        {"calendar", R"({"from":"2026-11-01","to":" tomorrow "})", "to is a day like 2026-11-02, not tomorrow"},
        {"calendar", R"({"from":"2026-11-05","to":"2026-11-04"})", "to is before from"},
        {"calendar", R"({"to":"2000-01-01"})", "to is before from"},
        {"plan_media", R"({"date":"soon","kind":"film"})", "title is required"},
        {"plan_media", R"({"title":"Demo","kind":"film"})", "date is required"},
        {"plan_media", R"({"title":"Demo","date":"soon","kind":"film"})", "date is a day like 2026-11-04, or 2026-11-04T09:00, not soon"},
        {"plan_media", R"({"title":"Demo","date":"2026-1-2T09:00"})", "date is a day like 2026-11-04, or 2026-11-04T09:00, not 2026-1-2T09:00"},
        {"plan_media", R"({"title":"Demo","date":"2026-12-14T25:61"})", "date is a day like 2026-11-04, or 2026-11-04T09:00, not 2026-12-14T25:61"},
        {"plan_media", R"({"title":"Demo","date":"2026-12-14T24:00"})", "date is a day like 2026-11-04, or 2026-11-04T09:00, not 2026-12-14T24:00"},
        {"plan_media", R"({"title":"Demo","date":"2026-12-14T23:60"})", "date is a day like 2026-11-04, or 2026-11-04T09:00, not 2026-12-14T23:60"},
        {"plan_media", R"({"title":"Demo","date":"2026-11-04","kind":"film"})", "kind is video, audio, image, blog or social, not film"},
        {"fulfil_plan", "{}", "plan is required"},
        {"fulfil_plan", R"({"plan":"p"})", "id is required"},
        {"fulfil_plan", R"({"plan":"take-1","id":"take-1"})", "an idea can't fulfil itself"},
        {"set_media_status", R"({"status":"ready"})", "id is required"},
        {"set_media_status", R"({"id":"take-1"})", "status is required"},
        {"set_media_status", R"({"id":"take-1","status":"Ready"})", "no status Ready"},
        {"set_media_status", R"({"id":"nope","status":"ready"})", "no item nope"},
        {"set_media_tags", R"({"tags":["a"]})", "id is required"},
        {"set_media_notes", R"({"notes":"x"})", "id is required"},
        {"add_media", "{}", "paths is a list of absolute paths"},
        {"add_media", R"({"paths":"/tmp/a.mp4"})",
         R"(paths should be a list of texts such as ["a", "b"], not "/tmp/a.mp4". Nothing was saved: call the tool again )"
         "with paths written that way."},
        {"add_media", R"({"paths":[")" + a + R"(","media/a.mp4"]})", "media/a.mp4 isn't a file, as an absolute path"},
        {"add_media", R"({"paths":[")" + (folder / "media").string() + R"("]})", (folder / "media").string() + " isn't a file, as an absolute path"},
    };
    for (auto& c : cases) EXPECT_EQ(run(c.tool, c.arguments), "error: " + c.error) << c.tool << " " << c.arguments;
    // One add_media case lists a.mp4, which exists, ahead of a relative path. Had the good file
    // been added before the bad one was found, two items would be here.
    EXPECT_EQ(library::load_in(folder / "library").size(), 1u) << "no refused call wrote anything";
}

// A misspelt name is never read as an argument left out: the tags or notes asked for would be lost.
TEST_F(LibraryTools, NamesTheToolDoesNotTakeAreRefused) {
    add(item("take-1", "quillora", Kind::Video, Status::Ready, "2026-11-02"));
    // The suggestion is the nearest name by edits, however far off it is: "item" is 3 edits from
    // "id" and 4 from "plan", so "id" is offered. The ending follows the tool: those that only
    // read say "Nothing was done.", those that write say "Nothing was saved."
    struct Case { std::string_view tool; std::string arguments; std::string error; } cases[] = {
        {"list_media", R"({"querry":"demo"})", "list_media: querry is not an argument of this tool; did you mean query? Nothing was done."},
        {"get_media", R"({"ids":"take-1"})", "get_media: ids is not an argument of this tool; did you mean id? Nothing was done."},
        {"calendar", R"({"form":"2026-11-01"})", "calendar: form is not an argument of this tool; did you mean from? Nothing was done."},
        {"plan_media", R"({"title":"Demo","date":"2026-11-04","tag":["a"]})",
         "plan_media: tag is not an argument of this tool; did you mean tags? Nothing was saved."},
        {"fulfil_plan", R"({"plan":"p","item":"take-1"})", "fulfil_plan: item is not an argument of this tool; did you mean id? Nothing was saved."},
        {"set_media_status", R"({"id":"take-1","state":"posted"})",
         "set_media_status: state is not an argument of this tool; did you mean status? Nothing was saved."},
        {"set_media_tags", R"({"id":"take-1","tags":["a"],"tgas":["b"]})",
         "set_media_tags: tgas is not an argument of this tool; did you mean tags? Nothing was saved."},
        {"set_media_notes", R"({"id":"take-1","note":"x"})",
         "set_media_notes: note is not an argument of this tool; did you mean notes? Nothing was saved."},
        {"add_media", R"({"path":["/tmp/a.mp4"]})", "add_media: path is not an argument of this tool; did you mean paths? Nothing was saved."},
    };
    for (auto& c : cases) EXPECT_EQ(run(c.tool, c.arguments), "error: " + c.error) << c.tool << " " << c.arguments;
    EXPECT_EQ(library::load_in(folder / "library").size(), 1u) << "nothing was planned or added";
    // The set_media_tags case held a valid "tags" beside the misspelt "tgas". The tags must still
    // be empty, because one unknown name refuses the whole call and not just that member.
    auto kept = library::get("take-1");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->status, Status::Ready);
    EXPECT_TRUE(kept->tags.empty());
    EXPECT_TRUE(kept->notes.empty());
    // Tool names are matched with their case. An unknown one gives no answer at all, which differs
    // from an error answer, and run() would count that as a failure, so the call is made directly.
    EXPECT_FALSE(mcp::library_tools::call("List_media", Json::object()));
    EXPECT_FALSE(mcp::library_tools::call("", Json::object()));
}

// A value of another kind was read as left out: a plan saved without its tags, a list cut to 50.
TEST_F(LibraryTools, ValuesOfAnotherKindAreRefused) {
    add(item("take-1", "quillora", Kind::Video, Status::Ready, "2026-11-02"));
    // Builds the full refusal from its parts. The outcome is passed without its full stop, because
    // here the sentence goes on with a colon and the advice to call again.
    const auto wrong = [](const std::string& name, const std::string& should_be, const std::string& given,
                          const std::string& outcome) {
        return name + " should be " + should_be + ", not " + given + ". " + outcome + ": call the tool again with " +
               name + " written that way.";
    };
    const std::string texts = R"(a list of texts such as ["a", "b"])";
    // The refused value is shown as JSON, which is how a reader tells the text "5" from the number
    // 5. Elements are counted from 1, so in ["a",1] the wrong one is element 2. A limit of -1 is
    // refused in the same words as a text, since a limit can't be negative.
    struct Case { std::string_view tool; std::string arguments; std::string error; } cases[] = {
        {"plan_media", R"({"title":"Demo","date":"2026-11-04","tags":"notalist"})",
         wrong("tags", texts, R"("notalist")", "Nothing was saved")},
        {"plan_media", R"({"title":"Demo","date":"2026-11-04","tags":["a",1]})",
         wrong("element 2 of tags", "a text in quotes", "1", "Nothing was saved")},
        {"plan_media", R"({"title":["Demo"],"date":"2026-11-04"})",
         wrong("title", "a text in quotes", R"(["Demo"])", "Nothing was saved")},
        {"set_media_tags", R"({"id":"take-1","tags":"a, b"})", wrong("tags", texts, R"("a, b")", "Nothing was saved")},
        {"set_media_notes", R"({"id":"take-1","notes":5})", wrong("notes", "a text in quotes", "5", "Nothing was saved")},
        {"list_media", R"({"limit":"5"})", wrong("limit", "a whole number such as 2", R"("5")", "Nothing was done")},
        {"list_media", R"({"limit":-1})", wrong("limit", "a whole number such as 2", "-1", "Nothing was done")},
        {"calendar", R"({"from":20261101})", wrong("from", "a text in quotes", "20261101", "Nothing was done")},
    };
    for (auto& c : cases) EXPECT_EQ(run(c.tool, c.arguments), "error: " + c.error) << c.tool << " " << c.arguments;
    EXPECT_EQ(library::load_in(folder / "library").size(), 1u) << "nothing was planned";
    // The refused tags and notes calls both named this item, so its empty fields show that a wrong
    // kind of value was neither converted nor stored.
    auto kept = library::get("take-1");
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->tags.empty());
    EXPECT_TRUE(kept->notes.empty());
}

// Follows an idea through its life: planned, found in the list, then merged into a finished item
// and gone.
TEST_F(LibraryTools, PlanListAndFulfil) {
    add(item("take-9", "quillora", Kind::Video, Status::Ready, "2026-11-05"));
    // Every value needs tidying: the title loses its outer spaces, 2026-1-2 becomes 2026-01-02,
    // and "Audio" is accepted and kept as "audio".
    auto planned = run("plan_media", R"({"title":"  Launch demo ","date":"2026-1-2","kind":"Audio","notes":"Outline","tags":["launch","q4"]})");
    ASSERT_TRUE(planned.is_object()) << planned;
    std::string id = planned["id"];
    EXPECT_TRUE(id.starts_with("plan:")) << id;
    // The id is made by the tool and can't be known beforehand, so its prefix is checked and it is
    // taken out. The rest can then be compared as a whole, which also catches unexpected members.
    planned.erase("id");
    EXPECT_EQ(planned, Json::parse(R"({"app":"library","date":"2026-01-02","files":[],"has_notes":true,"kind":"audio","status":"planned","tags":["launch","q4"],"title":"Launch demo"})"));

    // take-9 is ready, so the new plan is the only planned item.
    EXPECT_EQ(run("list_media", R"({"status":"planned"})")["total"], 1);
    // The finished item keeps its own id and takes over the idea's tags and notes, having had none
    // itself.
    auto made = run("fulfil_plan", Json{{"plan", id}, {"id", "take-9"}}.dump());
    EXPECT_EQ(made["id"], "take-9");
    EXPECT_EQ(made["tags"], Json::parse(R"(["launch","q4"])"));
    EXPECT_EQ(made["has_notes"], true);
    // Fulfilling removes the idea, so its id now answers like one that never existed.
    EXPECT_EQ(run("get_media", Json{{"id", id}}.dump()), "error: no item " + id + " (list_media gives them)");
    EXPECT_EQ(run("fulfil_plan", R"({"plan":"take-9","id":"take-9"})"), "error: an idea can't fulfil itself");
}

// The accepting side of the time limit: ArgumentErrors refuses 23:60 and 24:00, and here 23:59 is
// kept together with its time.
TEST_F(LibraryTools, PlanKeepsTheLastMinuteOfTheDay) {
    auto planned = run("plan_media", R"({"title":"Late","date":"2026-12-14T23:59"})");
    ASSERT_TRUE(planned.is_object()) << planned;
    EXPECT_EQ(planned["date"], "2026-12-14T23:59");
}

TEST_F(LibraryTools, ListFiltersAndLimits) {
    add(item("v1", "quillora", Kind::Video, Status::Ready, "2026-11-05"));
    add(item("v2", "dunmire", Kind::Audio, Status::Polishing, "2026-11-04"));
    add(item("s1", "fennoway", Kind::Social, Status::Posted, "2026-11-03"));
    // Keeps the order of the answer, so the comparisons below check the sorting as well as the
    // filtering.
    auto ids = [](const Json& answer) {
        std::vector<std::string> out;
        for (auto& i : answer["items"]) out.push_back(i["id"]);
        return out;
    };
    using Ids = std::vector<std::string>;
    // The filters differ in how they take odd values. A kind is matched in any case, and an
    // unknown one filters nothing. A status has to be spelt exactly, so "Polishing" also filters
    // nothing. An unknown app matches no item. All three titles hold "Title", so "title dunmire"
    // giving only v2 means every word has to match. A limit of 0 means no items, not no limit.
    struct Case { std::string arguments; Ids items; int total; } cases[] = {
        {"{}", {"v1", "v2", "s1"}, 3},
        {R"({"kind":"SOCIAL"})", {"s1"}, 1},
        {R"({"kind":"film"})", {"v1", "v2", "s1"}, 3},
        {R"({"status":"polishing"})", {"v2"}, 1},
        {R"({"status":"Polishing"})", {"v1", "v2", "s1"}, 3},
        {R"({"app":"quillora"})", {"v1"}, 1},
        {R"({"app":"Quillora"})", {}, 0},
        {R"({"query":"title dunmire"})", {"v2"}, 1},
        {R"({"limit":1})", {"v1"}, 3},
        {R"({"limit":0})", {}, 3},
    };
    for (auto& c : cases) {
        auto answer = run("list_media", c.arguments);
        EXPECT_EQ(ids(answer), c.items) << c.arguments;
        // The total counts the matches before the limit cuts them: with a limit of 1 one item is
        // listed, but the total stays 3.
        EXPECT_EQ(answer["total"], c.total) << c.arguments;
    }
}

TEST_F(LibraryTools, CalendarGroupsByDay) {
    // Written before "plain" although it comes after it in the answer: on the same day, an item
    // without a time goes ahead of one at 09:00, whatever order they were written in.
    add(item("later", "quillora", Kind::Video, Status::Ready, "2026-11-03T09:00"));
    add(item("plain", "library", Kind::Blog, Status::Planned, "2026-11-03"));
    add(item("next", "dunmire", Kind::Audio, Status::Ready, "2026-11-04"));
    // Seven days after the start, so it sits on the last day of the default range and shows that
    // this day is included.
    add(item("last", "dunmire", Kind::Audio, Status::Ready, "2026-11-10"));
    add(item("before", "dunmire", Kind::Audio, Status::Ready, "2026-10-31"));
    add(item("undated", "dunmire", Kind::Audio, Status::Ready, ""));
    // The start is trimmed and padded to 2026-11-03. No end is given, so it becomes seven days
    // later, 2026-11-10.
    auto answer = run("calendar", R"({"from":" 2026-11-3 "})");
    EXPECT_EQ(answer["from"], "2026-11-03");
    EXPECT_EQ(answer["to"], "2026-11-10");
    // Flattens days and items into one string, so a single comparison checks grouping, order and
    // what was left out. Days without items don't appear: after the 4th comes the 10th.
    std::string days;
    for (auto& d : answer["days"]) {
        days += d["day"].get<std::string>() + ":";
        for (auto& i : d["items"]) days += i["id"].get<std::string>() + ",";
        days += " ";
    }
    EXPECT_EQ(days, "2026-11-03:plain,later, 2026-11-04:next, 2026-11-10:last, ");

    // A range of a single day is allowed. The day is inside the range but has no items, so the
    // list is an empty array, not a day with nothing in it.
    EXPECT_EQ(run("calendar", R"({"from":"2026-11-05","to":"2026-11-05"})")["days"], Json::array());
    auto fallback = run("calendar", "{}");
    // today() gives a day as text, so it is parsed to count on from it and formatted again for the
    // comparison.
    auto today = *dates::parse_day(dates::today());
    EXPECT_EQ(fallback["from"], dates::today());
    EXPECT_EQ(fallback["to"], dates::format_day(dates::plus_days(today, 7)));
}

TEST_F(LibraryTools, GetShowsNotesAndMissingFiles) {
    fs::create_directories(folder / "media");
    test_support::write_text(folder / "media" / "here.mov", "x");
    Item whole = item("whole", "quillora", Kind::Video, Status::Ready, "2026-11-02");
    whole.files = {{folder / "media" / "here.mov", library::Role::Source}};
    add(whole);
    Item broken = item("broken", "quillora", Kind::Video, Status::Ready, "2026-11-02");
    // Of the two files only gone.mov is absent from the disk, so "missing" has to name that one
    // and leave out here.mov.
    broken.files = {{folder / "media" / "gone.mov", library::Role::Video}, {folder / "media" / "here.mov", library::Role::Source}};
    broken.notes = "cut the intro";
    broken.links = {{"fennoway", "Launch post", "post:1"}};
    broken.url = "https://example.com/v";
    add(broken);

    // The id is trimmed here as well, so the spaces around "whole" don't matter.
    auto w = run("get_media", R"({"id":" whole "})");
    // Notes are given even when empty, while "missing", "has_notes" and "tags" are left out when
    // there is nothing to tell.
    EXPECT_EQ(w["notes"], "");
    EXPECT_FALSE(w.contains("missing"));
    EXPECT_FALSE(w.contains("has_notes"));
    EXPECT_FALSE(w.contains("tags"));
    // The path is put into the JSON text as it is, which works as long as the temporary folder's
    // path has no quote or backslash.
    EXPECT_EQ(w["files"], Json::parse(R"([{"path":")" + (folder / "media" / "here.mov").string() + R"(","role":"source"}])"));

    auto b = run("get_media", R"({"id":"broken"})");
    EXPECT_EQ(b["notes"], "cut the intro");
    EXPECT_EQ(b["has_notes"], true);
    EXPECT_EQ(b["missing"], Json::array({(folder / "media" / "gone.mov").string()}));
    // The three parts of a link come out under the names app, label and open, in that order.
    EXPECT_EQ(b["in"], Json::parse(R"([{"app":"fennoway","label":"Launch post","open":"post:1"}])"));
    EXPECT_EQ(b["url"], "https://example.com/v");
}

// A sparse 100 GB file costs no disk but would cost every listing its size in memory; a link to
// a device that never ends would never let a listing finish.
TEST_F(LibraryTools, HugeAndEndlessItemFilesArePassedOver) {
    add(item("real", "dunmire", Kind::Audio, Status::Ready, "2026-11-04"));
    // file_of gives the path where the store looks for an id, so both odd files stand exactly
    // where items would.
    const fs::path huge = library::file_of(folder / "library", "huge");
    test_support::write_text(huge, "{");
    // Extending a file this way leaves a hole that takes no disk space. It is an ASSERT because
    // with a file of one byte the rest of the test would prove nothing.
    ASSERT_EQ(::truncate(huge.c_str(), 100'000'000'000), 0);
    fs::create_symlink("/dev/zero", library::file_of(folder / "library", "endless"));

    auto listed = run("list_media", "{}");
    // The passed-over files aren't counted either, and they don't turn the whole listing into an
    // error.
    EXPECT_EQ(listed["total"], 1) << listed;
    EXPECT_EQ(listed["items"][0]["id"], "real");
    auto days = run("calendar", R"({"from":"2026-11-01","to":"2026-11-30"})")["days"];
    ASSERT_EQ(days.size(), 1u) << days;
    EXPECT_EQ(days[0]["items"][0]["id"], "real");
    EXPECT_EQ(run("get_media", R"({"id":"real"})")["id"], "real");
    // Asking for such a file by its id goes the same way as a listing: it is treated as an item
    // that isn't there.
    EXPECT_EQ(run("get_media", R"({"id":"huge"})"), "error: no item huge (list_media gives them)");
    EXPECT_EQ(run("get_media", R"({"id":"endless"})"), "error: no item endless (list_media gives them)");
}

TEST_F(LibraryTools, ChangesAnswerTheStoredItem) {
    add(item("post", "fennoway", Kind::Social, Status::Queued, "2026-11-02"));
    add(item("idea", "library", Kind::Blog, Status::Planned, "2026-11-02"));
    // Kept as raw text, so that even a rewrite with equal values but other bytes would be noticed
    // after the refusal.
    auto before = test_support::read_text(library::file_of(folder / "library", "post"));
    // The status itself is a valid one; the refusal comes from the item being a fennoway post.
    EXPECT_EQ(run("set_media_status", R"({"id":"post","status":"published"})"),
              "error: a post's status is Fennoway's: publish or schedule it there");
    EXPECT_EQ(test_support::read_text(library::file_of(folder / "library", "post")), before);

    auto idea = run("set_media_status", R"({"id":"idea","status":"ready"})");
    EXPECT_EQ(idea["status"], "ready");
    // A status set through the tool is marked as set by hand, and the answer shows the mark.
    EXPECT_EQ(idea["set_by_hand"], true);
    EXPECT_EQ(run("set_media_tags", R"({"id":"idea","tags":[" a ","b"]})")["tags"], Json::parse(R"(["a","b"])"));
    // A value of another kind clears nothing.
    EXPECT_TRUE(run("set_media_tags", R"({"id":"idea","tags":"a"})").get<std::string>().starts_with("error: tags should be"));
    EXPECT_EQ(run("set_media_notes", R"({"id":"idea","notes":"  step one  "})")["notes"], "step one");
    EXPECT_TRUE(run("set_media_notes", R"({"id":"idea","notes":5})").get<std::string>().starts_with("error: notes should be"));
    // Read again through another tool: the two refused calls in between left the earlier tags and
    // notes in place.
    EXPECT_EQ(run("get_media", R"({"id":"idea"})")["tags"], Json::parse(R"(["a","b"])"));
    EXPECT_EQ(run("get_media", R"({"id":"idea"})")["notes"], "step one");
    // An empty list is a valid value for tags, so the error here is about the unknown id.
    EXPECT_TRUE(run("set_media_tags", R"({"id":"nope","tags":[]})").get<std::string>().starts_with("error: "));
}

TEST_F(LibraryTools, AddMediaSkipsWhatIsThere) {
    fs::create_directories(folder / "media");
    test_support::write_text(folder / "media" / "a.mp4", "x");
    test_support::write_text(folder / "media" / "b.png", "x");
    // nlohmann turns braces into an object only when each element is a pair starting with a
    // string. The two paths are plain strings, so the inner braces become an array, and the outer
    // ones an object with the member "paths".
    std::string args = Json{{"paths", {(folder / "media" / "a.mp4").string(), (folder / "media" / "b.png").string()}}}.dump();
    auto added = run("add_media", args);
    // An ASSERT, because the next lines index into the list.
    ASSERT_EQ(added["added"].size(), 2u) << added;
    EXPECT_EQ(added["added"][0]["status"], "ready");
    // The kind comes from the file itself: b.png was given without one and becomes an image.
    EXPECT_EQ(added["added"][1]["kind"], "image");
    // The same call again adds nothing and is no error, so repeating it is harmless.
    EXPECT_EQ(run("add_media", args), Json::parse(R"({"added":[]})"));
    // An empty list is accepted, unlike a missing "paths", which ArgumentErrors shows being
    // refused.
    EXPECT_EQ(run("add_media", R"({"paths":[]})"), Json::parse(R"({"added":[]})"));
}

TEST_F(LibraryTools, NotesLargerThanReadersAcceptAreRefusedAndTheItemStays) {
    auto planned = run("plan_media", R"({"title":"Demo","date":"2026-11-04","notes":"Outline"})");
    ASSERT_TRUE(planned.is_object()) << planned;
    const std::string id = planned["id"];
    // Joins each file's name with its contents, so a changed, renamed, added or left-over file
    // makes the two snapshots differ.
    auto files = [&] {
        std::vector<std::string> texts;
        for (const auto& entry : fs::directory_iterator(folder / "library"))
            if (entry.is_regular_file()) texts.push_back(entry.path().filename().string() + test_support::read_text(entry.path()));
        return texts;
    };
    const auto before = files();
    const std::string refused =
        "error: These notes are too long to keep: the item would be larger than the 4 MiB the library can read back. "
        "Nothing was changed.";
    // One case changes an existing item, the other makes a new one. 4 << 20 is 4,194,304 bytes,
    // exactly 4 MiB, so the notes alone reach the limit and the item's other members push it over.
    struct Case { std::string tool; Json arguments; } cases[] = {
        {"set_media_notes", Json{{"id", id}, {"notes", std::string(4 << 20, 'n')}}},
        {"plan_media", Json{{"title", "Huge"}, {"date", "2026-11-05"}, {"notes", std::string(20'000'000, 'n')}}},
    };
    for (auto& c : cases) EXPECT_EQ(run(c.tool, c.arguments.dump()), refused) << c.tool;
    EXPECT_EQ(files(), before) << "the plan before is unchanged byte for byte, and nothing was added";
    // The plan can still be read through the tool after the refusals.
    EXPECT_EQ(run("get_media", Json{{"id", id}}.dump())["title"], "Demo");
}
