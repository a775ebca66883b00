/*
 * Follows a notice from strict JSON reading, through the decision whether this app shows it, to
 * fetching and dismissal. fetch joins the steps: it asks the app's own feed, turns to the general
 * one when the own feed answers 404, and filters what it got by app and by the dismissed ids.
 * dismiss writes the file of ids that fetch reads, so the two must agree on its form.
 * FakeTransport answers from a table of URLs and logs the requests, which lets the tests check
 * what was asked and in which order.
 */
#include <gtest/gtest.h>

#include "base/testing/temp_folder.h"
#include "desktop_kit/services/notice.h"
#include "desktop_kit/tests/fake_transport.h"

using namespace desktop_kit;
using notice::Notice;
using test_support::ScopedEnv;
using test_support::TempFolder;
using Ids = std::vector<std::string>;

namespace {
// The app's id is part of this path; the general feed below has none.
const std::string own = "https://site.test/downloads/quillora/notice.json";
const std::string general = "https://site.test/downloads/notice.json";
}  // namespace

TEST(Notices, ReadingIsStrict) {
    // The unknown key "x" is ignored, and a null link_text counts as absent.
    auto n = notice::parse(R"({"id":"n1","text":"Hi {app}","link_text":null,"url":"https://u","apps":["quillora"],"x":1})");
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, (Notice{"n1", "Hi {app}", std::nullopt, "https://u", Ids{"quillora"}}));
    // A null list is the same as no list, which means every app; an empty list is something else,
    // as the next test shows.
    EXPECT_EQ(notice::parse(R"({"id":"n","text":"t","apps":null})")->apps, std::nullopt);
    // One bad field spoils the whole notice, even an optional one such as url, and so does one bad
    // entry in apps.
    const char* unusable[] = {
        R"({"text":"t"})",                          // no id
        R"({"id":"n"})",                            // no text
        R"({"id":5,"text":"t"})",                   // id of another type
        R"({"id":"n","text":"t","url":3})",
        R"({"id":"n","text":"t","apps":["a",1]})",  // an entry that is not a string
        R"({"id":"n","text":"t","apps":"quillora"})",
        R"({"id":"n","id":"m","text":"t"})",        // a key given twice
        R"({"id":"n","text":"t"} {})",              // trailing text
        R"(["n"])",
        "",
    };
    for (auto body : unusable) EXPECT_EQ(notice::parse(body), std::nullopt) << body;
}

TEST(Notices, ShownOnlyForThisAppAndNotDismissed) {
    Notice base{"n1", "{app} and {app}! {ap}", "Open {app}", std::nullopt, std::nullopt};
    // The app's name contains the placeholder itself, so a replacement that started over after
    // each insertion would find it again without end.
    auto shown = notice::for_app(base, "quillora", "Quillora {app}", {});
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text, "Quillora {app} and Quillora {app}! {ap}");  // the inserted name is not rescanned
    // The placeholder is filled in only in text; link_text comes through unchanged.
    EXPECT_EQ(shown->link_text, "Open {app}");

    // No list shows the notice everywhere, an empty list nowhere. A dismissed id hides it even
    // when the app matches.
    struct Case { std::optional<Ids> apps; Ids dismissed; bool shown; } cases[] = {
        {std::nullopt, {}, true},
        {Ids{"dunmire", "quillora"}, {}, true},
        {Ids{}, {}, false},
        {Ids{"Quillora"}, {}, false},  // letter case counts
        {std::nullopt, {"n0", "n1"}, false},
    };
    for (auto& c : cases) {
        Notice n = base;
        n.apps = c.apps;
        EXPECT_EQ(notice::for_app(n, "quillora", "Quillora", c.dismissed).has_value(), c.shown);
    }
}

TEST(Notices, OwnFeedFirstThenTheGeneralOne) {
    // Unset for the test, so that a value from the machine's environment can't switch fetching
    // off.
    ScopedEnv enabled("DISABLE_UPDATE_CHECK", std::nullopt);
    TempFolder dir;
    auto dismissed = dir / "dismissed-notices.json";
    {
        FakeTransport t;  // own feed 404: the general one is asked
        t.answers[own] = {"gone", 404};
        t.answers[general] = {R"({"id":"g","text":"Welcome to {app}"})", 200};
        auto a = t.app();
        auto n = notice::fetch(&a, "https://site.test", dismissed);
        ASSERT_TRUE(n);
        EXPECT_EQ(n->text, "Welcome to Quillora");
        // The log holds the URLs in the order they were asked, so this checks the order as well as
        // the number.
        EXPECT_EQ(t.urls(), (Ids{own, general}));
        EXPECT_EQ(t.log[0].user_agent, "quillora/0.1.64 (notice)");
        EXPECT_EQ(t.log[0].timeout, std::chrono::seconds(5));
    }
    {
        FakeTransport t;  // own feed has a notice for another app: nothing, general not asked
        t.answers[own] = {R"({"id":"o","text":"t","apps":["fennoway"]})", 200};
        t.answers[general] = {R"({"id":"g","text":"t"})", 200};
        auto a = t.app();
        // A notice meant for another app is still an answer from the own feed, so the general
        // feed's usable notice is not looked at.
        EXPECT_EQ(notice::fetch(&a, "https://site.test", dismissed), std::nullopt);
        EXPECT_EQ(t.urls(), Ids{own});
    }
    {
        FakeTransport t;  // dismissed before, in any app
        t.answers[own] = {R"({"id":"o","text":"t"})", 200};
        // The file didn't exist in the blocks above, where that counted as nothing dismissed.
        test_support::write_text(dismissed, R"(["x","o"])");
        auto a = t.app();
        EXPECT_EQ(notice::fetch(&a, "https://site.test", dismissed), std::nullopt);
    }
    {
        FakeTransport t;
        auto a = t.app();
        // With the variable present fetch gives up before any request, as the empty log shows.
        ScopedEnv off("DISABLE_UPDATE_CHECK", "");
        EXPECT_EQ(notice::fetch(&a, "https://site.test", dismissed), std::nullopt);
        EXPECT_TRUE(t.log.empty());
        // Without an app there is nothing to match a notice against, and the result is empty.
        EXPECT_EQ(notice::fetch(nullptr, "https://site.test", dismissed), std::nullopt);
    }
}

TEST(Notices, DismissAppendsOnceInCompactForm) {
    TempFolder dir;
    auto file = notice::dismissed_path(dir.path);
    EXPECT_EQ(file, dir / "orvandel" / "dismissed-notices.json");
    // The "orvandel" folder isn't there yet; dismiss has to create it.
    notice::dismiss("n1", file);
    EXPECT_EQ(test_support::read_text(file), R"(["n1"])");
    // The id is already in the file, so the list stays at one entry.
    notice::dismiss("n1", file);
    notice::dismiss("n\"2", file);
    // Compared as text, so spaces or line breaks in the list would fail, and the quote must be
    // escaped.
    EXPECT_EQ(test_support::read_text(file), R"(["n1","n\"2"])");
    EXPECT_EQ(notice::dismissed_ids(file), (Ids{"n1", "n\"2"}));

    // Content that is not a list of strings counts as empty and is replaced at the next dismissal.
    for (auto junk : {R"({"ids":["a"]})", R"(["a",1])", "[\"a\""}) {
        test_support::write_text(file, junk);
        // A single entry of another type discards the list: ["a",1] does not even keep "a".
        EXPECT_EQ(notice::dismissed_ids(file), Ids{});
        notice::dismiss("n3", file);
        // Only the new id is left; nothing is rescued from the unusable content.
        EXPECT_EQ(test_support::read_text(file), R"(["n3"])");
    }
}
