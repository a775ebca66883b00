// Scripts evaluated in the page, with and without a channel back.
#include "ui/page.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

using namespace ui;

namespace {

// The shape of a theme hook: the page reports the system appearance through the evaluation's
// channel, and an effect keeps the body class in step.
Node Themed() {
    auto light = use_signal(false);
    auto ended = use_signal(std::string());
    use_task([=]() -> Task {
        Eval ev = eval_channel("const mq = window.matchMedia('(prefers-color-scheme: light)'); send(mq.matches);");
        for (;;) {
            auto m = co_await ev.next();
            // The test for an error comes first because m holds a JSON value only on success; a
            // closed channel, a failed script and unparsable text all arrive here as errors. The
            // first bad result ends the task, so later messages no longer change the theme.
            if (!m || !m->is_boolean()) {
                ended.set(m ? "not a boolean" : m.error().text);
                co_return;
            }
            light.set(m->get<bool>());
        }
    });
    // Reading light inside the effect ties the two together: it runs once at the start with false,
    // then again after each change of light.
    use_effect([=] {
        eval(std::string("document.body.classList.toggle('light', ") + (light.read() ? "true" : "false") + ");");
    });
    return p(ended.read());
}

TEST(Scripts, MessagesArriveInOrderUntilOneIsNotABoolean) {
    Page page(component(Themed));
    auto channel = page.script("matchMedia");
    ASSERT_TRUE(channel);
    EXPECT_TRUE(channel->messages);
    EXPECT_EQ(page.script("classList")->text, "document.body.classList.toggle('light', false);");
    EXPECT_FALSE(page.script("classList")->messages);

    page.send(channel->id, "true");
    EXPECT_EQ(page.script("classList")->text, "document.body.classList.toggle('light', true);");
    page.send(channel->id, "false");
    page.send(channel->id, "true");
    // The list starts with the effect's first run, before any message: false, then true, false and
    // true from the three sends.
    std::vector<bool> toggles;
    for (auto& s : page.scripts())
        if (s.text.find("classList") != std::string::npos) toggles.push_back(s.text.find("true") != std::string::npos);
    EXPECT_EQ(toggles, (std::vector<bool>{false, true, false, true}));

    // An object is valid JSON, so it reaches the task as a value and fails the is_boolean test,
    // unlike the unparsable text in the next test, which comes as an error.
    page.send(channel->id, R"({"kind":"tick"})");
    EXPECT_EQ(page.text("p"), "not a boolean");
}

TEST(Scripts, FailureAndClosingEndTheChannel) {
    struct Case {
        std::function<void(Page&, uint64_t)> end;
        const char* shown;
    } cases[] = {
        {[](Page& p, uint64_t id) { p.fail(id, "ReferenceError: tw is not defined"); },
         "The page script failed: ReferenceError: tw is not defined"},
        {[](Page& p, uint64_t id) { p.close(id); }, "The page script's channel closed."},
        {[](Page& p, uint64_t id) { p.send(id, "{not json"); }, "The page script sent a value that isn't JSON."},
    };
    // Each case needs its own page, because the first ending finishes the task that listens.
    for (const Case& c : cases) {
        Page page(component(Themed));
        c.end(page, page.script("matchMedia")->id);
        EXPECT_EQ(page.text("p"), c.shown);
    }
}

struct Shown {
    Signal<bool> on;
    bool operator==(const Shown&) const = default;
};

Node Listens() {
    use_task([]() -> Task {
        Eval ev = eval_channel("window.addEventListener('keydown', e => send(e.key));");
        // The values are discarded; the loop keeps the task waiting on the channel until next()
        // gives an error or the component goes away.
        while (co_await ev.next()) {
        }
    });
    use_drop([] { eval("window.removeEventListener('keydown', ...);"); });
    return p("listening");
}

Node MaybeListens(const Shown& s) { return div(s.on.read() ? component(Listens) : Node{}); }

TEST(Scripts, MessagesForAGoneListenerAreDropped) {
    Signal<bool> on(true);
    Page page(component(MaybeListens, {on}));
    uint64_t id = page.script("addEventListener")->id;
    on.set(false);
    page.settle();
    EXPECT_TRUE(page.script("removeEventListener"));  // the clean-up could still evaluate
    page.send(id, "\"Escape\"");                              // nobody listens: dropped quietly
    // The count shows that the listener's task was cancelled with its component and not left
    // waiting on the channel.
    EXPECT_EQ(task_count(page.runtime()), 0u);
}

}  // namespace

TEST(Clipboard, ThePageRecordsWhatIsCopiedOrRefuses) {
    // The lambda captures nothing, so it converts to the plain function pointer that component()
    // is given here.
    Node (*screen)() = [] {
        auto answer = use_signal("");
        return div(button(cls("copy"), on_click([=] { answer.set(copy_text("a\nb") ? "yes" : "no"); }), "Copy"),
                   p(cls("answer"), answer.read()));
    };
    Page page(component(screen));
    EXPECT_FALSE(page.clipboard());
    page.click("button.copy");
    EXPECT_EQ(page.clipboard(), "a\nb");
    EXPECT_EQ(page.text("p.answer"), "yes");

    page.set_clipboard_fails(true);
    page.click("button.copy");
    EXPECT_EQ(page.text("p.answer"), "no");
}
