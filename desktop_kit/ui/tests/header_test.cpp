// The common header, the toolbar and the region badge, as a person sees them on the page.
#include "desktop_kit/ui/header.h"

#include <gtest/gtest.h>

#include "base/testing/fake_programs.h"
#include "desktop_kit/services/feedback.h"
#include "desktop_kit/ui/settings.h"
#include "kit_record.h"
#include "ui/page.h"
#include "ui/ui.h"

using namespace desktop_kit::ui::header;
using ::ui::component;
using ::ui::Page;

namespace {

// Renders the header, the toolbar and the region badge, and checks the order of the controls,
// their attributes and which callback a click reaches. The counters here are raised through
// references that header_props captures, so they are declared before the page and must outlive it.
// The tests call kit_record before rendering, apart from the last one, which needs the state
// before the record is set and so runs in a child process.
struct Clicks {
    int settings = 0, mcp = 0, badge = 0;
};

// Without mcp the on_mcp callback stays empty, and the header then leaves the MCP button out.
HeaderProps header_props(Clicks& c, bool mcp) {
    HeaderProps props{.on_settings = [&c] { ++c.settings; }};
    if (mcp) props.on_mcp = [&c] { ++c.mcp; };
    return props;
}

// Lists the direct children of the header's right end in page order, as tag and title. An element
// without a title gives its text instead, so the MCP button appears under its tooltip and the
// trailing span as "span:mine".
std::vector<std::string> right_end(const Page& page) {
    std::vector<std::string> out;
    for (auto& e : page.all(".kit-header > .kit-right > *"))
        out.push_back(e.tag() + ":" + (e.attr("title") ? *e.attr("title") : e.text()));
    return out;
}

}  // namespace

TEST(Header, HoldsGearMcpFeedbackAndTrailingInThisOrder) {
    kit_record();
    Clicks c;
    auto props = header_props(c, true);
    props.trailing = ::ui::span(::ui::cls("mine"), "mine");
    Page page(component(Header, props));
    EXPECT_EQ(right_end(page),
              (std::vector<std::string>{"button:Settings", "button:Use Quillora from Claude Desktop or Claude Code",
                                        "a:Ideas, bugs, questions: send them to the person who makes Quillora",
                                        "span:mine"}));
    auto feedback = page.find_text("a.kit-btn", "Feedback");
    EXPECT_EQ(feedback.attr("target"), "_blank");
    // Only the end of the address is compared, so the host is left open. The name and version come
    // from the record that kit_record sets, and have to change along with it.
    EXPECT_TRUE(feedback.attr("href")->ends_with("/en/contact?service=tools&app=Quillora&v=0.1.64")) << *feedback.attr("href");
    EXPECT_EQ(page.find_text("button.kit-btn", "MCP").attr("class"), "kit-btn");

    auto gear = page.find("button[aria-label=Settings]");
    EXPECT_EQ(gear.attr("class"), "kit-btn kit-icon");
    auto paths = gear.all("svg > path");
    // An ASSERT, because the lines below index both paths.
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(gear.find("svg").attr("viewBox"), "0 0 24 24");
    EXPECT_EQ(gear.find("svg").attr("aria-hidden"), "true");
    EXPECT_EQ(paths[0].attr("d"), "M12 15a3 3 0 100-6 3 3 0 000 6z");
    EXPECT_EQ(paths[1].attr("d"),
              "M19.4 15a1.65 1.65 0 00.33 1.82l.06.06a2 2 0 11-2.83 2.83l-.06-.06a1.65 1.65 0 00-1.82-.33 1.65 1.65 0 "
              "00-1 1.51V21a2 2 0 11-4 0v-.09A1.65 1.65 0 009 19.4a1.65 1.65 0 00-1.82.33l-.06.06a2 2 0 11-2.83-2.83l.06-.06A1.65 "
              "1.65 0 004.68 15a1.65 1.65 0 00-1.51-1H3a2 2 0 110-4h.09A1.65 1.65 0 004.6 9a1.65 1.65 0 00-.33-1.82l-.06-.06a2 2 0 "
              "112.83-2.83l.06.06A1.65 1.65 0 009 4.68a1.65 1.65 0 001-1.51V3a2 2 0 114 0v.09a1.65 1.65 0 001 1.51 1.65 1.65 0 "
              "001.82-.33l.06-.06a2 2 0 112.83 2.83l-.06.06A1.65 1.65 0 0019.4 9a1.65 1.65 0 001.51 1H21a2 2 0 110 4h-.09a1.65 "
              "1.65 0 00-1.51 1z");

    page.click(gear);
    page.click(page.find_text("button", "MCP"));
    // Exactly one each: neither button may also set off the other's callback.
    EXPECT_EQ(c.settings, 1);
    EXPECT_EQ(c.mcp, 1);
}

// "Feedback" hands its address to the person's browser; where no opener is installed, the
// application is told in the words that name what to install.
TEST(Header, FeedbackOpensTheBrowserOrTellsWhyNot) {
    kit_record();
    Clicks c;
    std::vector<std::string> told;
    auto props = header_props(c, false);
    props.on_feedback_failed = [&told](std::string why) { told.push_back(why); };
    // One page serves both halves, so told also shows that the successful open reported nothing.
    Page page(component(Header, props));
    {
        // The fake opener lives only in this block and is gone before PATH is replaced below.
        test_support::FakePrograms fakes;
        const auto log = fakes.folder / "args";
        fakes.add_recorder("xdg-open", log);
        page.click(page.find_text("a.kit-btn", "Feedback"));
        // The log may appear some time after the click, hence the wait of up to 30 seconds.
        ASSERT_TRUE(test_support::eventually([&] { return std::filesystem::exists(log); }, std::chrono::seconds(30)));
        // The opener must get exactly one argument, the whole contact address.
        EXPECT_EQ(test_support::recorded_args(log), std::vector<std::string>{desktop_kit::feedback::contact_url()});
        EXPECT_TRUE(told.empty());
    }
    // A PATH without programs leaves no opener to find, which brings on the failure text.
    test_support::ScopedEnv path("PATH", "/nowhere");
    page.click(page.find_text("a.kit-btn", "Feedback"));
    // The whole list is compared, so the failure has to be reported exactly once.
    EXPECT_EQ(told, std::vector<std::string>{"No program to open " + desktop_kit::feedback::contact_url() +
                                             " is installed: install xdg-utils."});
}

TEST(Header, LeavesOutWhatIsNotGiven) {
    kit_record();
    Clicks c;
    {
        Page page(component(Header, header_props(c, false)));
        EXPECT_FALSE(page.find_text("button", "MCP"));
        EXPECT_EQ(right_end(page).size(), 2u);  // the gear and "Feedback"
    }
    {
        auto props = header_props(c, true);
        // A button of the application's own takes the gear's place at the front. It doesn't
        // inherit on_settings, so clicking it leaves that counter at 0.
        props.settings_button = ::ui::button(::ui::cls("own"), "Mine");
        Page page(component(Header, props));
        EXPECT_FALSE(page.exists("button[aria-label=Settings]"));
        EXPECT_EQ(page.all(".kit-right > *").front().text(), "Mine");
        page.click("button.own");
        EXPECT_EQ(c.settings, 0);
    }
}

TEST(Header, StylesheetsAreTheKitsTextInTheirOwnStyleElements) {
    // The stylesheet must equal the golden file byte for byte, so a change to one needs the same
    // change in the other.
    EXPECT_EQ(stylesheet(), golden("kit.css"));
    kit_record();
    // Default props leave the callbacks empty, and the header must still render.
    Page header(component(Header, HeaderProps{}));
    Page toolbar(component(Toolbar, {::ui::div(::ui::cls("kit-tabs"))}));
    // Each piece brings its own style element, so either can stand on a page without the other.
    for (Page* page : {&header, &toolbar}) {
        ASSERT_EQ(page->count("style"), 1u);
        EXPECT_EQ(page->text("style"), stylesheet());
    }
    EXPECT_TRUE(toolbar.exists("div.kit-toolbar > div.kit-tabs"));
}

TEST(ModelBadge, ShowsTheRegionsFlagAndATwoPartTooltip) {
    kit_record();
    struct Case {
        std::optional<std::string> region;
        // The first rect is the flag's background, and its colour is enough to tell the flags
        // apart. No region and an unknown one both give the grey.
        const char* first_fill;  // of the flag's first shape
    } cases[] = {{"europe", "#003399"}, {"usa", "#fff"}, {"china", "#EE1C25"}, {std::nullopt, "#888"}, {"mars", "#888"}};
    for (const auto& c : cases) {
        int clicks = 0;
        Page page(component(ModelBadge, {"AI region", c.region, "click to change it", [&] { ++clicks; }}));
        auto badge = page.find("button");
        EXPECT_EQ(badge.attr("class"), "kit-btn kit-icon kit-model");
        EXPECT_EQ(badge.attr("title"), "AI region \u2014 click to change it");
        EXPECT_EQ(badge.attr("aria-label"), "AI region");
        EXPECT_EQ(badge.find("svg.kit-flag > rect").attr("fill"), c.first_fill) << c.region.value_or("(none)");
        EXPECT_EQ(page.count("style"), 0u);  // the header's stylesheet serves it
        page.click(badge);
        EXPECT_EQ(clicks, 1);
    }
}

TEST(Header, BeforeTheRecordTheNameIsEmpty) {
    // The record is set once for the whole process, and an earlier test may have done so. In this
    // style the child starts the test program afresh and runs this test alone, so the record is
    // still unset there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child folds its checks into its exit code, the one result the parent looks at. An empty
    // name leaves two spaces in "Use  from" and drops app and v from the link; the settings lose
    // their version line, which leaves one row.
    EXPECT_EXIT(
        {
            Clicks c;
            Page page(component(Header, header_props(c, true)));
            auto titles = right_end(page);
            bool ok = titles.size() == 3 && titles[1] == "button:Use  from Claude Desktop or Claude Code" &&
                      titles[2] == "a:Ideas, bugs, questions: send them to the person who makes " &&
                      page.find("a").attr("href")->ends_with("/en/contact?service=tools");
            desktop_kit::ui::theme::Theme theme;
            Page settings(component(desktop_kit::ui::settings::SettingsGeneral, {theme}));
            ok = ok && !settings.find_text(".kit-set-label", "Version") && settings.count(".kit-set-row") == 1;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
