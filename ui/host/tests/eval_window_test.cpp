// Scripts evaluated in a real page: with and without a back channel, in the order given.
#include "window_fixture.h"

using namespace ui;
using namespace window_test;

namespace {

// Checks what scripts send back from a real page and that malformed messages leave the host
// working. The Probe component runs its scripts in a task and appends each answer to a Scripts
// record owned by the test. It then shows "done" in the page, which the test waits for before it
// compares the answers.
struct Scripts {
    std::vector<std::string> got;  // each answer: a value's JSON or "error: …"
};

struct ProbeProps {
    // Not owned: the record must outlive the component's task, which writes through this pointer.
    Scripts* out;
    std::string channel_script;
    int wanted;
};

Node Probe(const ProbeProps& props) {
    auto done = use_signal(false);
    use_task([=]() -> Task {
        // Sent before the page has loaded: kept, and run in this order once it has.
        eval("window.order = ['a']");
        // Depends on the script before it: without the array there is nothing to push to. The case
        // that expects "abc" proves that both ran, in order, before the channel's script.
        eval("window.order.push('b')");
        auto ev = eval_channel(props.channel_script);
        for (int i = 0; i < props.wanted; ++i) {
            auto v = co_await ev.next();
            props.out->got.push_back(v ? v->dump() : "error: " + v.error().text);
            // An error ends the loop even when more answers were wanted, so a failure can only be
            // the last entry.
            if (!v) break;
        }
        // Set only after the last answer is stored, so a page that shows "done" means the list is
        // complete.
        done.set(true);
    });
    return p(cls("done"), done.read() ? "done" : "waiting");
}

}  // namespace

TEST(EvalWindow, ChannelDeliversValuesInOrderAndFailures) {
    struct Case {
        const char* name;
        const char* script;
        int wanted;
        std::vector<std::string> got;
    } cases[] = {
        {"three values in order", "send(1); send('two'); setTimeout(() => send({three: [3]}), 50)", 3,
         {"1", "\"two\"", "{\"three\":[3]}"}},
        {"earlier evaluations ran first", "window.order.push('c'); send(window.order.join(''))", 1, {"\"abc\""}},
        {"an exception after a value", "send(true); throw new Error('boom')", 2,
         {"true", "error: The page script failed: boom"}},
        {"a script that doesn't parse", "send(", 1, {"error: The page script failed"}},
        {"waits with await, then fails", "await new Promise((r) => setTimeout(r, 20)); send('late'); throw new Error('after')",
         2, {"\"late\"", "error: The page script failed: after"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scripts out;
        auto w = open_main(component(Probe, {&out, c.script, c.wanted}));
        ASSERT_TRUE(w);
        EXPECT_TRUE(shows(*w, ".done", "done"));
        // Stops the test on a mismatch, because the loop below uses the expected size to index the
        // received answers.
        ASSERT_EQ(out.got.size(), c.got.size());
        for (size_t i = 0; i < c.got.size(); ++i) {
            // Errors are compared by their beginning only, so the case with the syntax error need
            // not spell out the engine's own wording.
            if (c.got[i].starts_with("error:"))
                EXPECT_TRUE(out.got[i].starts_with(c.got[i])) << out.got[i];
            else
                EXPECT_EQ(out.got[i], c.got[i]);
        }
        // Closed in each round while the record that the component points to still exists.
        ui::host::close(*w);
    }
}

namespace {
Node Clicks() {
    auto count = use_signal(0);
    return button(cls("more"), on_click([=] { count.set(count.peek() + 1); }), std::to_string(count.read()));
}
}  // namespace

TEST(EvalWindow, MessagesOfTheWrongShapeAreRefusedAndThePageGoesOn) {
    auto w = open_main(component(Clicks));
    ASSERT_TRUE(w);
    // Any script in the page can post to the host.
    for (const char* message : {"'not json'", "JSON.stringify({kind: 'message', eval: 'x', value: 1})",
                                "JSON.stringify({kind: 'event', target: 'x', type: 3})",
                                "JSON.stringify({kind: 'event', target: 1, type: 'click', file: 'yes'})",
                                "JSON.stringify([1, 2])"}) {
        auto posted = ui::host::testing::query(*w, std::string("window.webkit.messageHandlers.quillora.postMessage(") +
                                                       message + ")");
        // Shows only that posting raised no error in the page; how the host took the messages is
        // seen from the click below.
        EXPECT_TRUE(posted) << message;
    }
    // A real click must still reach its handler, and the count must be exactly 1: none of the
    // posted messages may have counted as a click or stopped later events.
    ASSERT_TRUE(ui::host::testing::click(*w, "button.more"));
    EXPECT_TRUE(shows(*w, "button.more", "1"));
}
