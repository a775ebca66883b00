// Memoised components, children, fragments and keys: what is kept and what is built afresh.
#include "ui/page.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <map>

using namespace std::chrono_literals;
using namespace ui;

namespace {

// Shared by the component functions and the captureless callbacks, which have no test object to
// write to. A missing name starts at 0, and SetUp empties the map so that totals cover one test.
std::map<std::string, int> counts;

class Components : public ::testing::Test {
protected:
    void SetUp() override { counts.clear(); }
};

struct BadgeProps {
    std::string label;
    // Badge never reads this. It takes part in the comparison, so the first case also proves that
    // the handle from use_signal stays equal from one Holder render to the next.
    Signal<int> shared;
    Callback<void()> on_click;
    Node children;
    bool operator==(const BadgeProps&) const = default;
};

Node Badge(const BadgeProps& props) {
    ++counts["badge"];
    // props is a reference, but [=] copies the whole struct into the handler, so a later click
    // does not depend on the caller's object.
    return span(cls("badge"), on_click([=] { props.on_click(); }), props.label, props.children);
}

struct Outer {
    Signal<int> tick;
    Signal<std::string> label;
    Signal<bool> new_callback;
    bool operator==(const Outer&) const = default;
};

// Reads all three signals, so a write to any of them renders it again; Badge follows only if the
// BadgeProps built here differ from the last ones.
Node Holder(const Outer& s) {
    ++counts["holder"];
    (void)s.tick.read();
    auto shared = use_signal(0);
    // use_once hands back the same Callback on later renders. A different Callback does not
    // compare equal, as the last case shows, and would make Badge render again.
    Callback<void()> stable = use_once([] { return Callback<void()>([] { ++counts["clicked"]; }); });
    Callback<void()> cb = s.new_callback.read() ? Callback<void()>([] { ++counts["clicked"]; }) : stable;
    static const Node child = strong("!");
    return div(component(Badge, {s.label.read(), shared, cb, child}));
}

TEST_F(Components, MemoisedComponentRendersOnlyWhenItsPropertiesDiffer) {
    Signal<int> tick(0);
    Signal<std::string> label("new");
    Signal<bool> new_callback(false);
    Page page(component(Holder, {tick, label, new_callback}));
    EXPECT_EQ(page.text("span.badge"), "new!");

    // The cases run in order on one page, and badge_renders is the running total including the
    // first render, so moving a case changes the numbers after it.
    struct Case {
        const char* what;
        std::function<void()> change;
        int badge_renders;
    } cases[] = {
        {"same label, same handles", [&] { tick.set(1); }, 1},
        {"label differs by value", [&] { label.set("old"); }, 2},
        {"label written with the same value", [&] { label.set("old"); }, 2},
        {"another callback", [&] { new_callback.set(true); }, 3},
    };
    for (const Case& c : cases) {
        c.change();
        page.settle();
        EXPECT_EQ(counts["badge"], c.badge_renders) << c.what;
    }
    // One first render plus one for each of the four cases: writing "old" over "old" still renders
    // Holder, and the comparison of properties is what holds Badge back.
    EXPECT_EQ(counts["holder"], 5);
    page.click("span.badge");
    EXPECT_EQ(counts["clicked"], 1);
}

Node Fragments() {
    auto extra = use_signal(false);
    return ul(li("first"), fragment_of(li("a"), extra.read() ? li("b") : Node{}), li("last"),
              button(on_click([=] { extra.set(!extra.peek()); })));
}

// When b appears, its next sibling "last" lies outside the fragment, so the place to insert it has
// to be found beyond the fragment's end.
TEST_F(Components, FragmentsAndEmptyNodesKeepSiblingOrder) {
    Page page(component(Fragments));
    auto texts = [&] {
        std::string s;
        for (auto& e : page.all("li")) s += e.text() + " ";
        return s;
    };
    EXPECT_EQ(texts(), "first a last ");
    page.click("button");
    EXPECT_EQ(texts(), "first a b last ");
    page.click("button");
    EXPECT_EQ(texts(), "first a last ");
}

// Pointers compare by address, so these properties stay equal while the numbers they point to
// change.
struct Ticks {
    int* ticks;
    int* drops;
    bool operator==(const Ticks&) const = default;
};

Node Ticker(const Ticks& t) {
    auto clicks = use_signal(0);
    use_task([t]() -> Task {
        // The loop has no exit of its own; it ends by being cancelled while suspended in the
        // sleep.
        for (;;) {
            co_await sleep(100ms);
            ++*t.ticks;
        }
    });
    use_drop([t] { ++*t.drops; });
    return button(cls("ticker"), on_click([=] { clicks.set(clicks.peek() + 1); }), std::to_string(clicks.read()));
}

struct Keyed {
    Signal<std::string> key;
    Ticks t;
    bool operator==(const Keyed&) const = default;
};

Node KeyedHolder(const Keyed& k) { return div(component(Ticker, k.t, k.key.read())); }

TEST_F(Components, NewKeyBuildsTheComponentAfresh) {
    // Declared before the page so that they outlive it: the task and the clean-up write through
    // their addresses.
    int ticks = 0, drops = 0;
    Signal<std::string> key("take-1");
    Page page(component(KeyedHolder, {key, {&ticks, &drops}}));
    page.click("button.ticker");
    page.click("button.ticker");
    // Ticks fall at 100 and 200 ms; the third would be due at 300.
    page.advance(250ms);
    EXPECT_EQ(page.text("button.ticker"), "2");
    EXPECT_EQ(ticks, 2);

    key.set("take-1");  // the same key keeps everything
    page.settle();
    EXPECT_EQ(page.text("button.ticker"), "2");
    EXPECT_EQ(drops, 0);

    key.set("take-2");
    page.settle();
    EXPECT_EQ(page.text("button.ticker"), "0");  // state reset
    EXPECT_EQ(drops, 1);                         // clean-up ran
    // Time goes from 250 to 350 ms. The new task ticks at 350; the old one, if still alive, would
    // also have ticked at 300 and made the total 4.
    page.advance(100ms);
    EXPECT_EQ(ticks, 3);  // one tick of the new task only: the old task was cancelled
}

struct Item {
    std::string key;
    bool operator==(const Item&) const = default;
};

// The click count lives in the row's own state, so a text such as "e2" shows that this instance
// survived a reorder.
Node ItemView(const Item& item) {
    auto n = use_signal(0);
    return li(data("key", item.key), on_click([=] { n.set(n.peek() + 1); }), item.key + std::to_string(n.read()));
}

struct ListProps {
    Signal<std::vector<std::string>> keys;
    bool operator==(const ListProps&) const = default;
};

Node List(const ListProps& props) {
    std::vector<Node> items;
    for (const auto& k : props.keys.read()) items.push_back(component(ItemView, {k}, k));
    return ul(std::move(items));
}

TEST_F(Components, KeyedListMovesItsRowsInsteadOfRebuildingThem) {
    Signal<std::vector<std::string>> keys(std::vector<std::string>{"a", "b", "c", "d", "e"});
    Page page(component(List, {keys}));
    page.click("li[data-key=b]");
    page.click("li[data-key=e]");
    page.click("li[data-key=e]");
    // Discards the patches of the first build and the clicks, so that the first case sees only its
    // own.
    page.take_patches();

    // Each case starts from the order the previous one left. Rows already in the right relative
    // order can stay: when a b c d e is reversed only one can, so 5 - 1 = 4 moves.
    struct Case {
        std::vector<std::string> order;
        std::string text;
        size_t moves;
    } cases[] = {
        {{"e", "a", "b", "c", "d"}, "e2a0b1c0d0", 1},  // last to first: one move
        {{"a", "b", "c", "d", "e"}, "a0b1c0d0e2", 1},
        {{"e", "d", "c", "b", "a"}, "e2d0c0b1a0", 4},  // reversed: all but one move
        {{"e", "d", "c", "b", "a"}, "e2d0c0b1a0", 0},
    };
    for (const Case& c : cases) {
        keys.set(c.order);
        page.settle();
        std::string text;
        for (auto& e : page.all("li")) text += e.text();
        EXPECT_EQ(text, c.text);
        size_t moves = 0;
        for (const Patch& p : page.take_patches()) {
            EXPECT_NE(p.op, Patch::Op::Create) << "a kept row was built again";
            EXPECT_NE(p.op, Patch::Op::Remove) << "a kept row was removed";
            moves += p.op == Patch::Op::Move;
        }
        EXPECT_EQ(moves, c.moves);
    }

    // From e d c b a, the rows a and e swap places and keep their counts 0 and 2, while x starts
    // at 0.
    keys.set({"x", "a", "e"});  // two rows leave, one arrives
    page.settle();
    std::string text;
    for (auto& e : page.all("li")) text += e.text();
    EXPECT_EQ(text, "x0a0e2");
}

TEST_F(Components, ManyRowsLeavingAtOnceLeaveTheRestInOrder) {
    std::vector<std::string> all;
    for (char c = 'a'; c <= 'l'; ++c) all.push_back(std::string(1, c));
    Signal<std::vector<std::string>> keys(all);
    Page page(component(List, {keys}));
    // The id is taken while the row exists, because no selector can find it after it has left.
    const NodeId gone = page.find("li[data-key=c]").id;
    page.focus("li[data-key=c]");

    // Of the twelve rows, a, c to d, g to j and l leave: eight rows in four separate runs.
    keys.set({"b", "e", "f", "k"});  // the first, the last and runs in between leave together
    page.settle();
    std::string text;
    for (auto& e : page.all("li")) text += e.text();
    EXPECT_EQ(text, "b0e0f0k0");
    EXPECT_EQ(page.node(gone), nullptr);
    EXPECT_FALSE(page.focused().exists());
    EXPECT_EQ(page.node(page.find("ul").id)->children.size(), 4u);

    keys.set({"a", "b", "c", "e", "f", "k", "l"});  // they come back around the kept ones
    page.settle();
    text.clear();
    for (auto& e : page.all("li")) text += e.text();
    EXPECT_EQ(text, "a0b0c0e0f0k0l0");
}

}  // namespace

namespace {

Node KeyedInputs(const ListProps& props) {
    std::vector<Node> items;
    // key(k) is what matches elements between renders; the data attribute repeats it so that
    // selectors can find the row.
    for (const auto& k : props.keys.read()) items.push_back(li(key(k), data("key", k), input(type("text"))));
    return ul(std::move(items));
}

TEST_F(Components, KeyedElementsKeepTheirPageNodesAndWhatWasTypedIntoThem) {
    Signal<std::vector<std::string>> keys(std::vector<std::string>{"a", "b", "c"});
    Page page(component(KeyedInputs, {keys}));
    // No signal holds this text. It lives in the page's input node alone, so it survives only if
    // that same node is used again.
    page.input("li[data-key=b] input", "typed by a person");
    keys.set({"c", "b", "a", "d"});
    page.settle();
    EXPECT_EQ(page.find("li[data-key=b] input").value(), "typed by a person");
    EXPECT_EQ(page.all("li")[1].attr("data-key"), "b");
    EXPECT_EQ(page.find("li[data-key=d] input").value(), "");
}

}  // namespace
