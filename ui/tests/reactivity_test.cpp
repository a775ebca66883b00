// Signals, memos, effects and context: who renders again, and when.
#include "ui/page.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

using namespace ui;

namespace {

// Counts runs of components and of memos alike, under names the functions choose, so a test can
// tell which link of a chain ran.
std::map<std::string, int> renders;
std::vector<std::string> log_lines;
// Lets an effect look at the page from inside. It is null except while one test sets it, and SetUp
// does not reset it, so that test has to.
Page* the_page = nullptr;

class Reactivity : public ::testing::Test {
protected:
    void SetUp() override {
        renders.clear();
        log_lines.clear();
    }
};

struct Reader {
    std::string name;
    Signal<int> value;
    bool operator==(const Reader&) const = default;
};

Node ReadsValue(const Reader& r) {
    ++renders[r.name];
    return span(cls(r.name), std::to_string(r.value.read()));
}

// Same markup as ReadsValue, but peek does not subscribe, so a write to the signal does not bring
// this component back.
Node PeeksValue(const Reader& r) {
    ++renders[r.name];
    return span(cls(r.name), std::to_string(r.value.peek()));
}

struct Pair {
    Signal<int> a, b;
    bool operator==(const Pair&) const = default;
};

// Hands the signals on without reading them. That is why the parent stays at one render while its
// children follow the writes.
Node TwoReaders(const Pair& s) {
    ++renders["parent"];
    return div(component(ReadsValue, {"a", s.a}), component(ReadsValue, {"b", s.b}),
               component(PeeksValue, {"peek", s.a}));
}

TEST_F(Reactivity, WriteRendersOnlyTheComponentsThatReadTheSignal) {
    Signal<int> a(1), b(2);
    Page page(component(TwoReaders, {a, b}));
    EXPECT_EQ(renders, (std::map<std::string, int>{{"parent", 1}, {"a", 1}, {"b", 1}, {"peek", 1}}));

    a.set(5);
    page.settle();
    EXPECT_EQ(page.text("span.a"), "5");
    // Only the reader named a goes from 1 to 2. The peeking component holds the same signal and
    // keeps showing the old 1.
    EXPECT_EQ(renders, (std::map<std::string, int>{{"parent", 1}, {"a", 2}, {"b", 1}, {"peek", 1}}));
    EXPECT_EQ(page.text("span.peek"), "1");  // peeking subscribed nothing
}

TEST_F(Reactivity, ReleasedWriteGuardNotifiesEvenWithoutChange) {
    Signal<int> a(1), b(2);
    Page page(component(TwoReaders, {a, b}));
    { auto g = b.write(); }
    // The guard was taken and released without touching the value; its release alone counts as a
    // write.
    page.settle();
    EXPECT_EQ(renders["b"], 2);
    EXPECT_EQ(renders["a"], 1);
}

Node WritesThenReads() {
    auto n = use_signal(0);
    return button(on_click([=] {
                      // peek keeps the handler to a plain read. The first write makes the value 1
                      // and the guard adds 10; that guard is a temporary, released at the end of
                      // its statement.
                      n.set(n.peek() + 1);
                      log_lines.push_back("saw " + std::to_string(n.peek()));
                      *n.write() += 10;
                      log_lines.push_back("saw " + std::to_string(n.peek()));
                  }),
                  std::to_string(n.read()));
}

TEST_F(Reactivity, WriteIsVisibleAtOnceToLaterReadsInTheSameHandler) {
    Page page(component(WritesThenReads));
    page.click("button");
    EXPECT_EQ(log_lines, (std::vector<std::string>{"saw 1", "saw 11"}));
    // The page is checked after the click, when it shows the final 11.
    EXPECT_EQ(page.text("button"), "11");
}

struct LabelProps {
    Memo<std::string> label;
    bool operator==(const LabelProps&) const = default;
};

Node ReadsLabel(const LabelProps& props) {
    ++renders["label"];
    return span(cls("label"), props.label.read());
}

struct ParityProps {
    Signal<int> n;
    bool operator==(const ParityProps&) const = default;
};

// Builds a chain from n to odd to label to ReadsLabel. Each link reads only the one before it, so
// a link whose value stays the same stops the wave there.
Node Parity(const ParityProps& props) {
    ++renders["parity"];
    auto n = props.n;
    auto odd = use_memo([n] {
        ++renders["odd memo"];
        return n.read() % 2 == 1;
    });
    auto label = use_memo([odd] {
        ++renders["label memo"];
        return odd.read() ? std::string("odd") : std::string("even");
    });
    // Passes the memo and not its text, so a new label renders ReadsLabel without rendering
    // Parity.
    return component(ReadsLabel, {label});
}

TEST_F(Reactivity, MemoThatKeepsItsValueDoesNotRunItsReadersAgain) {
    Signal<int> n(1);
    Page page(component(Parity, {n}));
    EXPECT_EQ(page.text("span.label"), "odd");

    // From 1 to 3 the remainder stays 1, so odd runs a second time, gives true again and its
    // reader is left alone.
    n.set(3);  // still odd: the first memo runs, nothing after it
    page.settle();
    EXPECT_EQ(renders["odd memo"], 2);
    EXPECT_EQ(renders["label memo"], 1);
    EXPECT_EQ(renders["label"], 1);

    // From 3 to 4 odd turns false, so the label memo and the component behind it each run once
    // more.
    n.set(4);
    page.settle();
    EXPECT_EQ(page.text("span.label"), "even");
    EXPECT_EQ(renders["label memo"], 2);
    EXPECT_EQ(renders["label"], 2);
    EXPECT_EQ(renders["parity"], 1);  // reading a memo's handle is not reading its value
}

struct EffectProps {
    std::string name;
    Signal<int> n;
    bool operator==(const EffectProps&) const = default;
};

// The name and the signal are copied into locals, so the effect, which runs after the render, does
// not hold the props reference.
Node EffectChild(const EffectProps& props) {
    auto n = props.n;
    std::string name = props.name;
    use_effect([=] {
        log_lines.push_back(name + " effect sees " + std::to_string(n.read()));
    });
    return p(name);
}

// Its two effects read different signals, so the log shows which of them a write wakes.
Node EffectParent(const EffectProps& props) {
    auto n = props.n;
    auto other = use_signal(0);
    use_effect([=] { log_lines.push_back("parent first effect sees " + std::to_string(n.read())); });
    use_effect([=] { log_lines.push_back("parent second effect sees other " + std::to_string(other.read())); });
    return div(component(EffectChild, {"one", n}), component(EffectChild, {"two", n}),
               button(on_click([=] { other.set(1); })));
}

TEST_F(Reactivity, EffectsRunInCreationOrderAndAgainWhenWhatTheyReadChanges) {
    Signal<int> n(0);
    Page page(component(EffectParent, {"", n}));
    // The parent's effects come before those of its children, and siblings follow the order in
    // which they are listed.
    EXPECT_EQ(log_lines, (std::vector<std::string>{"parent first effect sees 0", "parent second effect sees other 0",
                                                   "one effect sees 0", "two effect sees 0"}));
    log_lines.clear();

    n.set(1);
    page.settle();
    // The parent's second effect read only other, so it is absent here; the rest keep their order.
    EXPECT_EQ(log_lines,
              (std::vector<std::string>{"parent first effect sees 1", "one effect sees 1", "two effect sees 1"}));
    log_lines.clear();

    page.click("button");  // only the effect that read `other` runs again
    EXPECT_EQ(log_lines, (std::vector<std::string>{"parent second effect sees other 1"}));
}

// Asks the page whether this component's own paragraph is there. An effect run before the markup
// was applied would log "not seen".
Node SeesPForItsFirstEffect() {
    use_effect([] { log_lines.push_back(the_page && the_page->exists("p.mine") ? "seen" : "not seen"); });
    return p(cls("mine"), "here");
}

struct Shown {
    Signal<bool> on;
    bool operator==(const Shown&) const = default;
};

Node ShowsLater(const Shown& s) {
    return div(s.on.read() ? component(SeesPForItsFirstEffect) : Node{});
}

TEST_F(Reactivity, FirstEffectRunsWithTheComponentsMarkupOnThePage) {
    Signal<bool> on(false);
    Page page(component(ShowsLater, {on}));
    // The component is still hidden while the page is being built, so its effect cannot run before
    // this pointer is set.
    the_page = &page;
    on.set(true);
    page.settle();
    // page is local to the test, so the pointer must not outlive it.
    the_page = nullptr;
    EXPECT_EQ(log_lines, (std::vector<std::string>{"seen"}));
}

struct Theme {
    Signal<std::string> name;
};

// The context is looked up by type, with no property passed down; reading the signal inside it is
// what makes later changes reach this component.
Node Leaf() {
    auto theme = use_context<Theme>();
    return span(cls("leaf"), theme.name.read());
}

struct Gate {
    Signal<bool> show;
    bool operator==(const Gate&) const = default;
};

Node Middle(const Gate& g) {
    ++renders["middle"];
    // The key tells the second Leaf apart from the first when it appears.
    return div(component(Leaf), g.show.read() ? component(Leaf, "late") : Node{});
}

// The context holds a signal handle, so the theme changes by writing that signal and the context
// need not be provided again.
Node Provider() {
    auto theme = provide_context(Theme{use_signal(std::string("dark"))});
    auto show = use_signal(false);
    return div(component(Middle, {show}), button(on_click([=] {
                   theme.name.set("light");
                   show.set(true);
               })));
}

TEST_F(Reactivity, ContextReachesEveryDescendantIncludingLaterOnes) {
    Page page(component(Provider));
    EXPECT_EQ(page.count("span.leaf"), 1u);
    page.click("button");
    auto leaves = page.all("span.leaf");
    ASSERT_EQ(leaves.size(), 2u);
    // The first leaf was on the page already and is updated; the second is created after the write
    // and must find the same context through Middle.
    EXPECT_EQ(leaves[0].text(), "light");
    EXPECT_EQ(leaves[1].text(), "light");
}

TEST_F(Reactivity, HooksInAnotherOrderEndTheProgramWithAReason) {
    struct Flip {
        static Node render(const Gate& g) {
            // The first hook is an int signal while show is false and a string signal once it is
            // true, so the second render asks for something other than the first one stored.
            if (g.show.read())
                use_signal(std::string());
            else
                use_signal(0);
            return div();
        }
    };
    // The body runs in a child process, so the program's end is contained there. The text is
    // matched against what that process wrote to standard error.
    EXPECT_DEATH(
        {
            Signal<bool> show(false);
            Page page(component(Flip::render, {show}));
            show.set(true);
            page.settle();
        },
        "another order");
}

}  // namespace

namespace {

struct Shared {
    Signal<int> n;
    bool operator==(const Shared&) const = default;
};

Node ShowsShared(const Shared& s) {
    // Copies the handle out of the props, so the handler shares the signal without keeping a
    // reference to s.
    return button(on_click([n = s.n] { n.set(n.peek() + 1); }), std::to_string(s.n.read()));
}

TEST_F(Reactivity, SignalSharedByTwoWindowsRendersBoth) {
    Signal<int> n(0);
    Page main_window(component(ShowsShared, {n}));
    Page picker(component(ShowsShared, {n}));
    picker.click("button");
    // The click brought the picker up to date; the other page was only woken by the write and
    // needs a settle of its own.
    main_window.settle();  // the window host runs a woken runtime
    EXPECT_EQ(main_window.text("button"), "1");
    EXPECT_EQ(picker.text("button"), "1");
}

struct Writer {
    Signal<int> n;
    bool operator==(const Writer&) const = default;
};

Node ReadsN(const Writer& w) { return p(std::to_string(w.n.read())); }

TEST_F(Reactivity, WritingASignalFromAnotherThreadEndsTheProgramWithAReason) {
    // If the write were accepted, the thread would join, the body would finish normally and the
    // expectation would fail.
    EXPECT_DEATH(
        {
            Signal<int> n(0);
            Page page(component(ReadsN, {n}));
            std::thread([n] { n.set(1); }).join();
        },
        "another thread");
}

}  // namespace

namespace {

TEST_F(Reactivity, ProvideHandsAContextToAScreenUnderTest) {
    Signal<std::string> name("sepia");
    // provide wraps the node from outside, so Leaf can be tested without a parent component that
    // calls provide_context.
    Page page(provide(Theme{name}, component(Leaf)));
    EXPECT_EQ(page.text("span.leaf"), "sepia");
    name.set("light");
    page.settle();
    EXPECT_EQ(page.text("span.leaf"), "light");
}

TEST_F(Reactivity, GestureAimedAtNothingIsReported) {
    Page page(provide(Theme{Signal<std::string>("a")}, component(Leaf)));
    std::vector<std::string> problems;
    // Collects the reports, so that a gesture with no target can be checked by its message.
    page.on_problem = [&](const std::string& p) { problems.push_back(p); };
    page.click("button.missing");
    // Here the search fails first and its empty result is clicked, so the message cannot name a
    // selector as the one before does.
    page.click(page.find_text("span", "nothing like this"));
    EXPECT_EQ(problems, (std::vector<std::string>{"nothing to click: no element matches \"button.missing\"",
                                                  "nothing to click: the element was never found"}));
}

}  // namespace
