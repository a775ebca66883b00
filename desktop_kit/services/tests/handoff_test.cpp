/*
 * Covers the handoff of a JSON file from one app to another: its path, what the sender writes, and
 * when the receiver takes, deletes or leaves it. Times are passed in as numbers, so the one-hour
 * limit is tested without waiting.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/testing/temp_folder.h"
#include "desktop_kit/services/handoff.h"

using namespace desktop_kit;
namespace fs = std::filesystem;
using base::json::Value;

namespace {

Value json(std::string_view text) { return base::json::parse(text).value(); }

std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    return out;
}

}  // namespace

TEST(Handoff, PathNamesTheReceiverAndThePurpose) {
    EXPECT_EQ(handoff::path_in("/h", "quillora", "open"), fs::path("/h/quillora-open.json"));
}

TEST(Handoff, SendWritesSortedPrettyJsonWithSenderAndTime) {
    test_support::TempFolder tmp;
    const fs::path folder = tmp / "orvandel" / "handoff";
    // The payload brings its own "at" to show that the send time replaces it. Its keys are out of
    // order at both levels to show that sorting reaches nested objects.
    auto file = handoff::send_in(folder, "dunmire", "open", "quillora",
                                 json(R"({"open": "/takes/a", "at": "old", "b": [1.5, {"z": null, "a": true}]})"), 1794000000);
    ASSERT_TRUE(file) << file.error().text;
    EXPECT_EQ(*file, folder / "dunmire-open.json");
    EXPECT_EQ(test_support::read_text(*file), R"({
  "at": 1794000000,
  "b": [
    1.5,
    {
      "a": true,
      "z": null
    }
  ],
  "from": "quillora",
  "open": "/takes/a"
})");
    EXPECT_EQ(names(folder), std::vector<std::string>{"dunmire-open.json"});  // no temporary file left

    // An array has no place for the sender or the time, so it is written as it is. It goes to the
    // same receiver and purpose and so replaces the earlier file.
    ASSERT_TRUE(handoff::send_in(folder, "dunmire", "open", "quillora", json(R"(["x"])"), 5));
    EXPECT_EQ(test_support::read_text(*file), "[\n  \"x\"\n]");
}

TEST(Handoff, SendReportsAFolderItCannotMake) {
    test_support::TempFolder tmp;
    // A regular file stands where a parent folder is needed, so creation fails whatever the user's
    // rights.
    test_support::write_text(tmp / "file", "x");
    auto r = handoff::send_in(tmp / "file" / "handoff", "a", "open", "b", json("{}"), 1);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text.starts_with("Couldn't create " + (tmp / "file" / "handoff").string() + ": ")) << r.error().text;
}

TEST(Handoff, TakeHonoursTheHourAndConsumesTheFile) {
    test_support::TempFolder tmp;
    const uint64_t sent = 1794000000;
    // The limit is inclusive: an age of 3600 seconds is accepted and 3601 is not.
    struct Case { uint64_t now; bool taken; } cases[] = {
        {sent + 3600, true}, {sent + 3601, false}, {sent, true}, {sent - 100, true},  // a clock behind the sender's
    };
    for (auto& c : cases) {
        ASSERT_TRUE(handoff::send_in(tmp.path, "quillora", "open", "dunmire", json(R"({"open": "/x"})"), sent));
        auto v = handoff::take_in(tmp.path, "quillora", "open", c.now);
        EXPECT_EQ(v.has_value(), c.taken) << c.now - sent;
        if (v) {
            EXPECT_EQ(v->find("open")->text, "/x");
            EXPECT_EQ(v->find("from")->text, "dunmire");
            EXPECT_EQ(v->find("at")->text, std::to_string(sent));
        }
        // The file is gone in the expired case too, so an old handoff can't be picked up later.
        EXPECT_TRUE(names(tmp.path).empty());
        EXPECT_FALSE(handoff::take_in(tmp.path, "quillora", "open", c.now));  // a second take finds nothing
    }
}

// The time must be a whole, non-negative number that fits 64 bits, in an object with nothing after
// it. With now at 10, the cases holding 5 are recent enough, so their form is what gets them
// refused.
TEST(Handoff, TakeDeletesWhatItRejects) {
    test_support::TempFolder tmp;
    const char* rejected[] = {
        "not json", R"({"open": "/x"})", R"({"at": -1})", R"({"at": 1.5})", R"({"at": 2.0})", R"({"at": "5"})",
        R"(["at", 5])", R"({"at": 5} x)", "", R"({"at": 99999999999999999999999})",
    };
    for (const char* text : rejected) {
        test_support::write_text(tmp / "quillora-open.json", text);
        EXPECT_FALSE(handoff::take_in(tmp.path, "quillora", "open", 10)) << text;
        EXPECT_TRUE(names(tmp.path).empty()) << text;
    }
}

// Text that isn't valid UTF-8 counts as unreadable rather than rejected, so the file stays. Its
// time of 5 is within the hour, which rules out age as the reason.
TEST(Handoff, TakeLeavesAFileItCannotRead) {
    test_support::TempFolder tmp;
    test_support::write_text(tmp / "quillora-open.json", "{\"at\": 5, \"open\": \"\xff\"}");
    EXPECT_FALSE(handoff::take_in(tmp.path, "quillora", "open", 10));
    EXPECT_EQ(names(tmp.path), std::vector<std::string>{"quillora-open.json"});
    fs::remove(tmp / "quillora-open.json");
    // A pipe without a writer blocks an ordinary open for reading, so this test would hang if
    // take_in waited on it.
    ASSERT_EQ(mkfifo((tmp / "quillora-open.json").c_str(), 0600), 0);
    EXPECT_FALSE(handoff::take_in(tmp.path, "quillora", "open", 10));
}
