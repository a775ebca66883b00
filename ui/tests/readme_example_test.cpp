// The example of ui/README.md, kept compiling and passing.
#include "ui/page.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

namespace takes {
base::Result<void> rename(const std::string& name) {
    if (name.empty()) return base::fail("A take needs a name.");
    return {};
}
}  // namespace takes

namespace {

using namespace std::chrono_literals;
using namespace ui;

struct RenameProps {
    std::string name;                           // plain values compare by value
    Signal<std::optional<std::string>> notice;  // signals and callbacks by identity
    Callback<void(std::string)> on_rename;
    bool operator==(const RenameProps&) const = default;  // makes the component memoised
};

Node Rename(const RenameProps& props) {
    auto draft = use_signal(props.name);  // made at the first render, kept after
    auto saving = use_signal(false);
    auto seconds = use_signal(0);
    use_task([=]() -> Task {  // started once, cancelled when Rename goes away
        for (;;) {
            co_await sleep(1s);
            seconds.set(seconds.peek() + 1);
        }
    });
    auto save = [=] {
        saving.set(true);
        spawn([=]() -> Task {  // owned by Rename, like use_task's
            auto job = [name = draft.peek()] { return takes::rename(name); };  // base::Result<void>
            auto done = co_await blocking(job);
            saving.set(false);
            if (!done) {
                props.notice.set("Can't rename the take: " + done.error().text);
                co_return;
            }
            props.on_rename(draft.peek());
        });
    };
    return div(cls("rename"),
               label("Name ", input(type("text"), value(draft.read()), on_input([=](Event& e) { draft.set(e.value); }))),
               button(cls("save"), disabled(saving.read()), on_click(save), "Save"),
               p(cls("hint"), "Open for " + std::to_string(seconds.read()) + " s"),
               props.notice.read() ? p(cls("error"), *props.notice.read()) : Node{});
}

TEST(Rename, SavesTheTypedName) {
    Signal<std::optional<std::string>> notice;
    std::string renamed;
    ui::Page page(component(Rename, {"old", notice, [&](std::string n) { renamed = n; }}));
    page.input(".rename input", "new");
    page.click("button.save");  // runs tasks and blocking jobs until idle
    EXPECT_EQ(renamed, "new");
    page.advance(3s);  // the fake clock: three ticks, no waiting
    EXPECT_EQ(page.text("p.hint"), "Open for 3 s");
}

TEST(Rename, ShowsWhyARenameFailed) {
    Signal<std::optional<std::string>> notice;
    ui::Page page(component(Rename, {"old", notice, [](std::string) {}}));
    page.input(".rename input", "");
    page.click("button.save");
    EXPECT_EQ(page.text("p.error"), "Can't rename the take: A take needs a name.");
    EXPECT_FALSE(page.find("button.save").disabled());
}

}  // namespace
