// A modal dialog in a real window keeps the keyboard: Tab and Shift+Tab pressed through the X
// server cycle through its enabled controls only, the focus sent elsewhere comes back, a key
// pressed while the focus was lost still reaches the dialog, and a tooltip shown before the
// dialog opened under the pointer is gone.
#include "window_fixture.h"

using namespace ui;
using namespace window_test;
namespace drive = ui::host::testing;

namespace {

struct BoxProps {
    Callback<void()> on_close;
    bool operator==(const BoxProps&) const = default;
};

Node Box(const BoxProps& props) {
    auto gone = use_signal(false);
    return div(cls("box"), attr("role", "dialog"), attr("aria-modal", "true"),
               inline_style("position: fixed; inset: 40px; background: #333; padding: 20px"),
               on_keydown([=](Event& e) {
                   if (e.key == "Escape") props.on_close();
               }),
               button(cls("a"), "First"), button(cls("b"), disabled(true), "Off"),
               input(type("file"), hidden(true)), input(cls("c"), type("text")),
               gone.read() ? Node{} : button(cls("d"), on_click([=] { gone.set(true); }), "Goes"));
}

Node Page() {
    auto open = use_signal(false);
    auto escapes = use_signal(0);
    return div(inline_style("padding: 20px"), on_keydown([=](Event& e) {
                   if (e.key == "Escape") escapes.set(escapes.peek() + 1);
               }),
               button(cls("before"), "Before"),
               button(cls("open"), title("Opens the dialog"), inline_style("font-size: 24px; padding: 10px 30px"),
                      on_click([=] { open.set(true); }), "Open"),
               p(cls("escapes"), std::to_string(escapes.read())),
               open.read() ? component(Box, {[=] { open.set(false); }}) : Node{});
}

std::string focused(ui::host::Window& w) {
    auto v = drive::query(w, "document.activeElement.className");
    return v && v->is_string() ? v->get<std::string>() : "(none)";
}

}  // namespace

TEST(ModalWindow, TheDialogKeepsTheKeyboardAndTheTooltipGoes) {
    auto w = open_main(component(Page), {}, WindowSettings{.title = "Modal", .width = 640, .height = 480,
                                                            .background = {24, 24, 27}});
    ASSERT_TRUE(w);
    ASSERT_TRUE(drive::wait_for(*w, "!!document.querySelector('button.open')"));

    // The pointer rests on the button until its tooltip shows; the dialog then opens without
    // any input the desktop would hide a tooltip for (as one that comes late does).
    auto at = drive::centre_of(*w, "button.open");
    ASSERT_TRUE(at);
    ASSERT_TRUE(drive::move_pointer(*at));
    ASSERT_TRUE(ui::host::run_until([] { return drive::tooltip_shown() == "Opens the dialog"; }, drive::page_wait))
        << "no tooltip came";
    ASSERT_TRUE(drive::query(*w, "document.querySelector('button.open').click(), true"));
    ASSERT_TRUE(drive::wait_for(*w, "!!document.querySelector('.box')"));
    EXPECT_TRUE(ui::host::run_until([] { return !drive::tooltip_shown(); }, 5s)) << "the tooltip stays over the dialog";
    // It comes back for what the pointer moves onto.
    auto first = drive::centre_of(*w, ".box .a");
    ASSERT_TRUE(first);
    ASSERT_TRUE(drive::move_pointer(*first));
    ASSERT_TRUE(drive::query(*w, "document.querySelector('.box .a').title = 'The first', true"));
    // The pointer moves on a little until the tooltip shows, as a person's does: a busy machine's
    // webview may take the title after the first move.
    bool shown = false;
    for (int moves = 0; !shown && moves < 30; ++moves) {
        ASSERT_TRUE(drive::move_pointer({first->x + (moves % 2 ? -2 : 2), first->y}));
        shown = ui::host::run_until([] { return drive::tooltip_shown() == "The first"; }, 2s);
    }
    EXPECT_TRUE(shown) << "no tooltip came for what the pointer moved onto";

    // In the dialog from its opening; Tab cycles its enabled controls, Shift+Tab goes back.
    EXPECT_TRUE(drive::wait_for(*w, "document.querySelector('.box').contains(document.activeElement)"));
    const char* forth[] = {"c", "d", "a", "c"};
    ASSERT_TRUE(drive::query(*w, "document.querySelector('.box .a').focus(), true"));
    for (const char* next : forth) {
        ASSERT_TRUE(drive::press("Tab"));
        EXPECT_TRUE(drive::wait_for(*w, std::string("document.activeElement.className === '") + next + "'"))
            << "on " << focused(*w) << ", not " << next;
    }
    ASSERT_TRUE(drive::key_down("Shift_L"));
    for (const char* back : {"a", "d", "c"}) {
        ASSERT_TRUE(drive::press("Tab"));
        EXPECT_TRUE(drive::wait_for(*w, std::string("document.activeElement.className === '") + back + "'"))
            << "on " << focused(*w) << ", not " << back;
    }
    ASSERT_TRUE(drive::key_up("Shift_L"));

    // The focus sent behind the dialog comes back into it.
    ASSERT_TRUE(drive::query(*w, "document.querySelector('button.before').focus(), true"));
    EXPECT_TRUE(drive::wait_for(*w, "document.querySelector('.box').contains(document.activeElement)"));
    // The focused control goes away: the focus stays in the dialog.
    ASSERT_TRUE(drive::click(*w, ".box .d"));
    ASSERT_TRUE(drive::wait_for(*w, "!document.querySelector('.box .d')"));
    EXPECT_TRUE(drive::wait_for(*w, "document.querySelector('.box').contains(document.activeElement)"));

    // Lost altogether, the focus is on the page's body: Escape still reaches the dialog.
    ASSERT_TRUE(drive::query(*w, "document.activeElement.blur(), document.activeElement === document.body"));
    ASSERT_TRUE(drive::press("Escape"));
    EXPECT_TRUE(drive::wait_for(*w, "!document.querySelector('.box')")) << "Escape was lost";
    EXPECT_EQ(text_of(*w, ".escapes"), "1");
    ui::host::close(*w);
}
