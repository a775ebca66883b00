// Faults in the program's own renders, handlers, effects and memos stay where they happen.
#include "ui/page.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ui;

namespace {

struct Fragile {
    Signal<int> n;
    bool operator==(const Fragile&) const = default;
};

Node Breaks(const Fragile& f) {
    if (f.n.read() == 1) throw std::out_of_range("no take at index 1");
    auto kept = use_signal("kept");
    return p(cls("fragile"), kept.read() + " " + std::to_string(f.n.read()));
}

Node Sturdy(const Fragile& f) {
    auto n = f.n;
    auto half = use_memo([n] {
        if (n.read() == 3) throw std::runtime_error("bad number");
        return n.read() / 2;
    });
    use_effect([n] {
        if (n.read() == 2) throw std::runtime_error("effect fault");
    });
    return div(component(Breaks, f), p(cls("half"), std::to_string(half.read())),
               button(on_click([n] {
                   n.set(n.peek() + 1);
                   throw std::runtime_error("handler fault");
               })));
}

Node Frame(const Fragile& f) {
    return div(component(Sturdy, f), p(cls("sibling"), "still here"));
}

TEST(Failures, FaultsStayInThePlaceTheyHappen) {
    Signal<int> n(0);
    Page page(component(Frame, {n}));
    EXPECT_EQ(page.text("p.fragile"), "kept 0");

    page.click("button");  // the handler throws after its write; the write stands
    EXPECT_FALSE(page.exists("p.fragile"));  // that render threw: it shows nothing
    EXPECT_EQ(page.text("p.sibling"), "still here");
    EXPECT_EQ(page.text("p.half"), "0");

    page.click("button");  // the effect throws; the render before it reached the page
    EXPECT_EQ(page.text("p.fragile"), "kept 2");
    EXPECT_EQ(page.text("p.half"), "1");

    page.click("button");  // the memo throws: it keeps its last value
    EXPECT_EQ(page.text("p.half"), "1");
    EXPECT_EQ(page.text("p.fragile"), "kept 3");

    page.click("p.sibling");  // nothing listens there; the page goes on
    n.set(4);
    page.settle();
    EXPECT_EQ(page.text("p.half"), "2");
    EXPECT_EQ(page.text("p.fragile"), "kept 4");
}

}  // namespace
