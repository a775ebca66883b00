// The settings window: where clicks close it, the look's buttons and the version line.
#include "desktop_kit/ui/settings.h"

#include <gtest/gtest.h>

#include "desktop_kit/ui/header.h"
#include "kit_record.h"
#include "ui/page.h"
#include "ui/ui.h"

using namespace desktop_kit::ui;
using ::ui::component;
using ::ui::Node;
using ::ui::Page;

namespace {

// Shows the settings window through a small component, Shown, which gets the theme from use_theme
// and adds a row of the application's own. Each render copies the theme out through a pointer, and
// the tests read its signals there after a click. The counter and the theme belong to the test and
// are declared before the page, because the component keeps writing through those pointers.
struct ShownProps {
    int* closed;
    theme::Theme* out;
    bool operator==(const ShownProps&) const = default;
};

// The window as an application shows it: its own theme and one row of its own.
Node Shown(const ShownProps& props) {
    // The copy shares its signals with the theme handed to the window, so a look chosen there
    // shows in the test's copy.
    auto theme = theme::use_theme();
    *props.out = theme;
    // The callback captures the counter's pointer and not props, so it doesn't depend on how long
    // props lives.
    return component(settings::SettingsWindow,
                     {theme, [closed = props.closed] { ++*closed; },
                      ::ui::div(::ui::cls("kit-set-row app-row"), ::ui::span(::ui::cls("kit-set-label"), "Hot key"))});
}

}  // namespace

TEST(SettingsWindow, ClosesOnTheBackdropAndTheCrossButNotInsideThePanel) {
    kit_record();
    struct Case {
        const char* target;
        int closes;
    } cases[] = {
        {".kit-set-backdrop", 1}, {".kit-set-head h2", 0}, {".app-row", 0}, {".kit-set-window", 0},
        {".kit-set-general .kit-set-row", 0}, {"button.kit-set-close", 1},
    };
    // Each target gets a fresh page and counter, so one case's close can't carry over to the next.
    for (const auto& c : cases) {
        int closed = 0;
        theme::Theme theme;
        Page page(component(Shown, {&closed, &theme}));
        page.click(c.target);
        EXPECT_EQ(closed, c.closes) << c.target;
    }
}

TEST(SettingsWindow, ShowsItsPartsWithTheKitStylesheet) {
    kit_record();
    int closed = 0;
    theme::Theme theme;
    Page page(component(Shown, {&closed, &theme}));
    EXPECT_EQ(page.text(".kit-set-head h2"), "Settings");
    auto cross = page.find("button.kit-set-close");
    EXPECT_EQ(cross.attr("title"), "Close (Esc)");
    EXPECT_EQ(cross.text(), "\u00d7");
    // The application's rows come before the general section.
    auto rows = page.all(".kit-set-window .kit-set-row");
    // One row is the application's and two are the general section's.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].has_class("app-row"));
    // The row's text runs the label "Version" and the value together.
    EXPECT_EQ(rows[2].text(), "VersionQuillora v0.1.64");
    EXPECT_EQ(rows[2].find(".kit-set-muted").text(), "Quillora v0.1.64");
    for (auto& style : page.all("style")) EXPECT_EQ(style.text(), header::stylesheet());
    EXPECT_EQ(page.count("style"), 2u);  // the window's and the general section's
}

TEST(SettingsWindow, EscapeCloses) {
    kit_record();
    int closed = 0;
    theme::Theme theme;
    Page page(component(Shown, {&closed, &theme}));
    auto escape = page.script("_kitEscape");
    ASSERT_TRUE(escape);
    // Stands for the key press: the page script would send this same message.
    page.send(escape->id, "true");
    EXPECT_EQ(closed, 1);
}

TEST(SettingsGeneral, OnlyTheOtherLooksButtonSwitches) {
    kit_record();
    int closed = 0;
    theme::Theme theme;
    Page page(component(Shown, {&closed, &theme}));
    // Looked up at each call, since a switch changes the buttons' classes.
    auto dark = [&] { return page.find_text(".kit-set-seg button", "Dark"); };
    auto light = [&] { return page.find_text(".kit-set-seg button", "Light"); };
    EXPECT_EQ(dark().attr("class"), "kit-on");
    EXPECT_EQ(light().attr("class"), "");

    // Clicking the look already on is no choice: chosen stays false.
    page.click(dark());
    EXPECT_FALSE(theme.chosen.peek());
    EXPECT_FALSE(theme.light.peek());

    page.click(light());
    EXPECT_TRUE(theme.light.peek());
    EXPECT_TRUE(theme.chosen.peek());
    EXPECT_EQ(light().attr("class"), "kit-on");
    EXPECT_EQ(dark().attr("class"), "");
    // An earlier toggle script is on the list too, so this relies on script() giving the latest
    // match.
    EXPECT_EQ(page.script("classList")->text, "document.body.classList.toggle('light', true);");

    page.click(light());  // already on
    EXPECT_TRUE(theme.light.peek());
    page.click(dark());
    EXPECT_FALSE(theme.light.peek());
    EXPECT_EQ(dark().attr("class"), "kit-on");
    EXPECT_EQ(closed, 0);
}
