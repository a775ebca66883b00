// The theme and Escape hooks, driven by the messages their page scripts would send.
#include <gtest/gtest.h>

#include "desktop_kit/ui/escape.h"
#include "desktop_kit/ui/theme.h"
#include "ui/page.h"
#include "ui/ui.h"

using namespace desktop_kit::ui;
using ::ui::component;
using ::ui::Node;
using ::ui::Page;

namespace {

// Drives use_theme and use_escape by sending the JSON messages their page scripts would send, then
// checks the signals, the counters and the scripts that follow. Themed hands its theme out through
// a pointer, so a test reads the same signals the hook writes. The page keeps the scripts it has
// been given, which lets the tests compare the whole sequence and not just the last one.
struct ThemedProps {
    theme::Theme* out;
    bool operator==(const ThemedProps&) const = default;
};

Node Themed(const ThemedProps& props) {
    *props.out = theme::use_theme();
    return ::ui::p("themed");
}

// Gives the scripts that set the body's class, in the order they were run, one for each change of
// look.
std::vector<std::string> body_toggles(const Page& page) {
    std::vector<std::string> out;
    for (auto& s : page.scripts())
        if (s.text.starts_with("document.body.classList")) out.push_back(s.text);
    return out;
}

const std::string LIGHT_ON = "document.body.classList.toggle('light', true);";
const std::string LIGHT_OFF = "document.body.classList.toggle('light', false);";

}  // namespace

TEST(Theme, FollowsTheSystemUntilThePersonChooses) {
    theme::Theme theme;
    Page page(component(Themed, {&theme}));
    auto appearance = page.script("matchMedia");
    ASSERT_TRUE(appearance);
    EXPECT_TRUE(appearance->messages);
    // The last line never resolves, which keeps the script, and with it the channel for later
    // changes, open.
    EXPECT_EQ(appearance->text,
              "const mq = window.matchMedia('(prefers-color-scheme: light)');\n"
              "send(mq.matches);\n"
              "mq.addEventListener('change', (e) => send(e.matches));\n"
              "await new Promise(() => {});");
    // The first render already sets the class, before the system has answered.
    EXPECT_EQ(body_toggles(page), std::vector<std::string>{LIGHT_OFF});

    page.send(appearance->id, "true");
    EXPECT_TRUE(theme.light.peek());
    EXPECT_EQ(body_toggles(page).back(), LIGHT_ON);
    page.send(appearance->id, "false");
    EXPECT_FALSE(theme.light.peek());

    theme.toggle();
    // toggle is called from outside the page, so the page has to settle before its new script can
    // be seen.
    page.settle();
    EXPECT_TRUE(theme.chosen.peek());
    EXPECT_TRUE(theme.light.peek());
    EXPECT_EQ(body_toggles(page).back(), LIGHT_ON);
    // Light is on here, so a "false" that still counted would switch it off, and both messages
    // would add to the list compared below.
    page.send(appearance->id, "false");  // the system no longer counts
    page.send(appearance->id, "true");
    EXPECT_TRUE(theme.light.peek());
    theme.toggle();
    page.settle();
    EXPECT_FALSE(theme.light.peek());
    EXPECT_TRUE(theme.chosen.peek());
    // Five entries: the first render, the system's two messages and the two toggles. The two
    // messages ignored after the choice add none.
    EXPECT_EQ(body_toggles(page),
              (std::vector<std::string>{LIGHT_OFF, LIGHT_ON, LIGHT_OFF, LIGHT_ON, LIGHT_OFF}));
}

TEST(Theme, AnythingButABooleanEndsTheListening) {
    struct Case {
        const char* name;
        std::function<void(Page&, uint64_t)> end;
    } cases[] = {
        {"a text", [](Page& p, uint64_t id) { p.send(id, "\"x\""); }},
        {"a failed script", [](Page& p, uint64_t id) { p.fail(id, "SyntaxError"); }},
        {"a closed channel", [](Page& p, uint64_t id) { p.close(id); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        theme::Theme theme;
        Page page(component(Themed, {&theme}));
        uint64_t id = page.script("matchMedia")->id;
        // The one task is the hook's listening; it has to be gone once the case has ended it.
        EXPECT_EQ(::ui::task_count(page.runtime()), 1u);
        c.end(page, id);
        EXPECT_EQ(::ui::task_count(page.runtime()), 0u);
        // A valid message after the end must change nothing.
        page.send(id, "true");
        EXPECT_FALSE(theme.light.peek());
    }
}

namespace {

struct EscapeCounts {
    int first = 0, second = 0;
};

struct TwoProps {
    ::ui::Signal<bool> shown;
    EscapeCounts* counts;
    bool operator==(const TwoProps&) const = default;
};

struct OneProps {
    int* count;
    bool operator==(const OneProps&) const = default;
};

// Captures the counter's pointer by value, so the callback doesn't depend on props staying alive.
Node Listener(const OneProps& props) {
    escape::use_escape([count = props.count] { ++*count; });
    return ::ui::p("listening");
}

// Setting shown to false drops both listeners at once, and setting it to true mounts new ones. The
// keys "a" and "b" tell the two apart.
Node Two(const TwoProps& props) {
    if (!props.shown.read()) return ::ui::div();
    return ::ui::div(component(Listener, {&props.counts->first}, "a"), component(Listener, {&props.counts->second}, "b"));
}

std::vector<Page::Script> scripts_with(const Page& page, std::string_view part) {
    std::vector<Page::Script> out;
    for (auto& s : page.scripts())
        if (s.text.find(part) != std::string::npos) out.push_back(s);
    return out;
}

// The exact script expected for number n. It first removes a handler already held under that name,
// so running it twice leaves one handler, and it sends a message for Escape alone.
std::string registration(uint64_t n) {
    std::string name = "_kitEscape" + std::to_string(n);
    return "if (window." + name + ") window.removeEventListener('keydown', window." + name + ");\n" + "window." + name +
           " = (e) => { if (e.key === 'Escape') send(true); };\n" + "window.addEventListener('keydown', window." + name + ");";
}

}  // namespace

TEST(Escape, EachCallerHasItsOwnNameAndEachPressCallsEachOnce) {
    ::ui::Signal<bool> shown(true);
    EscapeCounts counts;
    Page page(component(Two, {shown, &counts}));
    auto registered = scripts_with(page, "addEventListener");
    ASSERT_EQ(registered.size(), 2u);
    // The counter is shared by the whole process: names follow the first one taken.
    std::string first = registered[0].text.substr(std::string("if (window._kitEscape").size());
    // stoull stops at the first character that isn't a digit, so the rest of the script after the
    // number does no harm.
    uint64_t n = std::stoull(first);
    EXPECT_EQ(registered[0].text, registration(n));
    EXPECT_EQ(registered[1].text, registration(n + 1));
    EXPECT_TRUE(registered[0].messages);

    // Each script has its own channel, so one press is played as one message to each, and each
    // counter rises by one.
    for (auto& r : registered) page.send(r.id, "true");
    EXPECT_EQ(counts.first, 1);
    EXPECT_EQ(counts.second, 1);

    shown.set(false);
    page.settle();
    auto removed = scripts_with(page, "delete window");
    // One removal script for each listener that has gone.
    ASSERT_EQ(removed.size(), 2u);
    std::vector<std::string> texts, want;
    for (auto& r : removed) {
        texts.push_back(r.text);
        // A removal script has nothing to report, so it opens no channel.
        EXPECT_FALSE(r.messages);
    }
    for (uint64_t k : {n, n + 1}) {
        std::string name = "_kitEscape" + std::to_string(k);
        want.push_back("if (window." + name + ") { window.removeEventListener('keydown', window." + name +
                       "); delete window." + name + "; }");
    }
    // Both lists are sorted because the order in which the listeners are taken down isn't part of
    // the rule.
    std::sort(texts.begin(), texts.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(texts, want);
    for (auto& r : registered) page.send(r.id, "true");  // gone: nothing is called
    EXPECT_EQ(counts.first + counts.second, 2);

    shown.set(true);
    page.settle();
    auto again = scripts_with(page, "addEventListener");
    // The first two registrations are still on the list, so the new ones are at 2 and 3. Their
    // numbers go on from n + 2: a name isn't used again after its listener has gone.
    ASSERT_EQ(again.size(), 4u);
    EXPECT_EQ(again[2].text, registration(n + 2));
    EXPECT_EQ(again[3].text, registration(n + 3));
}

// The text message ends the listening without counting as a press, and the valid one after it
// comes too late, so the count stays 0 and no task is left.
TEST(Escape, AMessageThatIsNotABooleanEndsTheListening) {
    int count = 0;
    Page page(component(Listener, {&count}));
    uint64_t id = page.script("addEventListener")->id;
    page.send(id, "\"x\"");
    page.send(id, "true");
    EXPECT_EQ(count, 0);
    EXPECT_EQ(::ui::task_count(page.runtime()), 0u);
}
