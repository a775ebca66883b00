// What the page reports of each kind of event, and what the runtime's answers do to the live
// controls.
#include "window_fixture.h"

using namespace ui;
using namespace window_test;
namespace drive = ui::host::testing;
using namespace std::chrono_literals;

namespace {

struct Seen {
    std::vector<std::string> log;
};

Node Controls(Seen* const& seen) {
    auto text = use_signal("");
    auto on = use_signal(false);
    auto pick = use_signal("a");
    auto note = [seen](std::string s) { seen->log.push_back(std::move(s)); };
    return div(inline_style("font: 20px sans-serif"),
               input(type("text"), cls("shout"), value(text.read()),
                     on_input([=](Event& e) {
                         std::string upper = e.value;
                         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                         text.set(upper);
                     })),
               input(type("checkbox"), cls("box"), checked(on.read()), on_change([=](Event& e) {
                         note("checked " + std::string(e.checked ? "true" : "false"));
                         on.set(e.checked);
                     })),
               element("select", cls("pick"), on_change([=](Event& e) {
                           note("picked " + e.value);
                           pick.set(e.value);
                       }),
                       option(value("a"), selected(pick.read() == "a"), "A"),
                       option(value("b"), selected(pick.read() == "b"), "B")),
               div(cls("pad"), inline_style("width: 200px; height: 100px; background: #446"),
                   on_mousedown([=](Event& e) {
                       note("down at " + std::to_string(int(e.client_x)) + "," + std::to_string(int(e.client_y)));
                   }),
                   on_keydown([=](Event& e) { note("key " + e.key + (e.repeat ? " repeat" : "")); })),
               input(type("text"), cls("held"), prevent_default("mousedown"), on_mousedown([] {})));
}

}  // namespace

TEST(EventsWindow, PayloadsReachTheHandlersAndAnswersReachTheControls) {
    Seen seen;
    auto w = open_main(component(Controls, &seen));
    ASSERT_TRUE(w);
    ASSERT_TRUE(drive::wait_for(*w, "document.querySelector('.pad')"));

    // A controlled field shows what its handler made of the typing.
    ASSERT_TRUE(drive::click(*w, "input.shout"));
    // Keys go where the focus is when they arrive; a busy page takes the click in later.
    ASSERT_TRUE(drive::wait_for(*w, "document.activeElement === document.querySelector('input.shout')"));
    ASSERT_TRUE(drive::type("abc"));
    EXPECT_TRUE(drive::wait_for(*w, "document.querySelector('input.shout').value == 'ABC'"));

    ASSERT_TRUE(drive::click(*w, "input.box"));
    EXPECT_TRUE(ui::host::run_until([&] { return !seen.log.empty(); }, drive::page_wait));
    EXPECT_TRUE(drive::wait_for(*w, "document.querySelector('input.box').checked"));

    // The page's own coordinates: the pad's centre.
    auto centre = drive::query(*w, "(r => [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)])"
                                   "(document.querySelector('.pad').getBoundingClientRect())");
    ASSERT_TRUE(centre);
    ASSERT_TRUE(drive::click(*w, ".pad"));
    // A busy page takes the real press in later than the keys the script sends it below.
    EXPECT_TRUE(ui::host::run_until([&] { return seen.log.size() >= 2; }, drive::page_wait));

    // Held keys repeat; the X server's own repeat depends on its settings, so the page gets one.
    ASSERT_TRUE(drive::query(*w, "(() => { const p = document.querySelector('.pad');"
                                 " p.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowRight', bubbles: true}));"
                                 " p.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowRight', repeat: true, bubbles: true}));"
                                 " const s = document.querySelector('.pick'); s.value = 'b';"
                                 " s.dispatchEvent(new Event('change', {bubbles: true})); return 1; })()"));
    EXPECT_TRUE(ui::host::run_until([&] { return seen.log.size() >= 5; }, drive::page_wait));
    std::vector<std::string> want = {"checked true",
                                     "down at " + std::to_string((*centre)[0].get<int>()) + "," +
                                         std::to_string((*centre)[1].get<int>()),
                                     "key ArrowRight", "key ArrowRight repeat", "picked b"};
    EXPECT_EQ(seen.log, want);

    // A press the screen asked to keep to itself doesn't move the focus into the field.
    ASSERT_TRUE(drive::click(*w, "input.held"));
    auto focused = drive::query(*w, "document.activeElement.className");
    ASSERT_TRUE(focused);
    EXPECT_NE(*focused, "held");
}
