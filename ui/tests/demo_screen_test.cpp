// A small screen driven only through the in-memory page: a counter, a list of keyed rows with
// their own state, a dialog closed by Escape and a task that polls every 300 ms.
#include "ui/page.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;
using namespace ui;

namespace {

struct Row {
    std::string id;
    std::string name;
    bool operator==(const Row&) const = default;
};

struct RowViewProps {
    Row row;
    Callback<void(std::string)> on_remove;
    bool operator==(const RowViewProps&) const = default;
};

Node RowView(const RowViewProps& props) {
    // Kept in the row's component and not in Row, so reordering the data does not carry it; it
    // follows the row through the key that Demo passes.
    auto open = use_signal(false);
    return li(cls(open.read() ? "row open" : "row"), data("id", props.row.id),
              span(cls("name"), props.row.name),
              button(cls("toggle"), on_click([=] { open.set(!open.peek()); }), open.read() ? "Less" : "More"),
              button(cls("remove"), title("Remove " + props.row.name),
                     on_click([=] { props.on_remove(props.row.id); }), "×"));
}

struct DialogProps {
    Callback<void()> on_close;
    bool operator==(const DialogProps&) const = default;
};

// The outer div closes on a click and the inner one stops clicks from reaching it. The tabindex
// lets the inner div take focus, which it does once mounted, so that key presses arrive at its
// handler.
Node Dialog(const DialogProps& props) {
    return div(cls("modal-backdrop"), on_click([=] { props.on_close(); }),
               div(cls("modal"), tabindex("0"), on_mounted([](Mounted m) { m.focus(); }),
                   on_click([](Event& e) { e.stop_propagation(); }),
                   on_keydown([=](Event& e) {
                       e.stop_propagation();
                       // Other keys are stopped here as well, but do nothing, so Enter leaves the
                       // dialog open.
                       if (e.key == "Escape") props.on_close();
                   }),
                   h2("Start over?")));
}

// What the poll reads, standing in for a folder another process writes.
Channel<std::string>& inbox() {
    // One queue for the whole process: messages a test leaves unread would be picked up by the
    // next Demo that polls.
    static Channel<std::string> c;
    return c;
}

Node Demo() {
    auto count = use_signal(0);
    auto rows = use_signal(std::vector<Row>{{"a", "Alpha"}, {"b", "Bravo"}, {"c", "Charlie"}});
    auto dialog = use_signal(false);
    auto news = use_signal(std::vector<std::string>{});
    use_task([=]() -> Task {
        // Each wake-up empties the queue, so messages sent within one period appear together. An
        // empty queue causes no write, so an idle poll renders nothing.
        for (;;) {
            co_await sleep(300ms);
            while (auto m = inbox().try_receive()) news.write()->push_back(*m);
        }
    });
    Callback<void(std::string)> remove = [=](std::string id) {
        // An id that matches no row erases nothing, yet the released write guard still notifies
        // the readers of rows.
        std::erase_if(*rows.write(), [&](const Row& r) { return r.id == id; });
    };

    std::vector<Node> items;
    // The id is the key, so a RowView and its open state stay with the same row wherever it stands
    // in the vector.
    for (const Row& r : rows.read()) items.push_back(component(RowView, {r, remove}, r.id));
    return div(cls("demo"),
               p(cls("count"), "Clicked " + std::to_string(count.read()) + " times"),
               button(cls("more"), on_click([=] { count.set(count.peek() + 1); }), "Click"),
               button(cls("reverse"), on_click([=] { std::ranges::reverse(*rows.write()); }), "Reverse"),
               button(cls("ask"), on_click([=] { dialog.set(true); }), "Start over"),
               ul(cls("rows"), std::move(items)),
               p(cls("news"), std::to_string(news.read().size()) + " new"),
               dialog.read() ? component(Dialog, {[=] { dialog.set(false); }}) : Node{});
}

TEST(DemoScreen, CounterCountsClicks) {
    Page page(component(Demo));
    EXPECT_EQ(page.text("p.count"), "Clicked 0 times");
    page.click("button.more");
    page.click("button.more");
    EXPECT_EQ(page.text("p.count"), "Clicked 2 times");
}

TEST(DemoScreen, KeyedRowsKeepTheirStateWhenReorderedAndRemoved) {
    Page page(component(Demo));
    page.click("li[data-id=b] button.toggle");
    EXPECT_TRUE(page.find("li[data-id=b]").has_class("open"));

    // Order goes from a b c to c b a. Row b stays in the middle, so the check that row 0 is closed
    // guards against state moving to another row.
    page.click("button.reverse");
    auto rows = page.all("li.row");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].find(".name").text(), "Charlie");
    EXPECT_EQ(rows[1].find(".name").text(), "Bravo");
    EXPECT_TRUE(rows[1].has_class("open"));
    EXPECT_FALSE(rows[0].has_class("open"));

    // The click passes the row's id through on_remove to Demo, which erases it from the vector;
    // the open row b must come through that render unchanged.
    page.click("li[data-id=c] button.remove");
    EXPECT_EQ(page.count("li.row"), 2u);
    EXPECT_TRUE(page.find("li[data-id=b]").has_class("open"));
    EXPECT_EQ(page.find("li[data-id=b] button.toggle").text(), "Less");
}

TEST(DemoScreen, DialogTakesFocusAndClosesOnEscape) {
    Page page(component(Demo));
    EXPECT_FALSE(page.exists(".modal"));
    page.click("button.ask");
    ASSERT_TRUE(page.exists(".modal"));
    EXPECT_TRUE(page.focused().has_class("modal"));

    // The click rises from the heading to .modal, which stops it before the backdrop's closing
    // handler.
    page.click(".modal h2");  // a click inside stays inside
    EXPECT_TRUE(page.exists(".modal"));
    // No selector is given, so these presses depend on the focus the dialog took when it was
    // mounted.
    page.press("Enter");
    EXPECT_TRUE(page.exists(".modal"));
    page.press("Escape");
    EXPECT_FALSE(page.exists(".modal"));

    // Opening it a second time also shows that closing reset the signal and left the button
    // working.
    page.click("button.ask");
    page.click(".modal-backdrop");
    EXPECT_FALSE(page.exists(".modal"));
}

TEST(DemoScreen, PollPicksUpNewsEvery300Milliseconds) {
    Page page(component(Demo));
    inbox().send("one");
    // One millisecond short of the first poll, so the message is still waiting; the next step
    // lands exactly on 300 ms.
    page.advance(299ms);
    EXPECT_EQ(page.text("p.news"), "0 new");
    page.advance(1ms);
    EXPECT_EQ(page.text("p.news"), "1 new");
    inbox().send("two");
    inbox().send("three");
    // Covers the polls at 600, 900 and 1200 ms. The first takes both messages, the other two find
    // nothing, and the total is 1 + 2 = 3.
    page.advance(900ms);
    EXPECT_EQ(page.text("p.news"), "3 new");
}

}  // namespace
