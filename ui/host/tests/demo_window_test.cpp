// A small screen in a real window, driven through the X server as a person would drive it.
#include "window_fixture.h"

#include "base/testing/temp_folder.h"

#include <filesystem>
#include <thread>

using namespace ui;
using namespace window_test;
namespace drive = ui::host::testing;

namespace {

struct DialogProps {
    Callback<void()> on_close;
    bool operator==(const DialogProps&) const = default;
};

Node Dialog(const DialogProps& props) {
    return div(cls("modal"), tabindex("0"), on_mounted([](Mounted m) { m.focus(); }),
               on_keydown([=](Event& e) {
                   e.stop_propagation();
                   if (e.key == "Escape") props.on_close();
               }),
               h2("Start over?"));
}

Node Demo() {
    auto count = use_signal(0);
    auto name = use_signal("");
    auto dialog = use_signal(false);
    auto keys = use_signal(0);
    return div(cls("demo"), inline_style("padding: 20px; font: 24px sans-serif; color: #fff"),
               on_keydown([=] { keys.set(keys.peek() + 1); }),
               p(cls("count"), "Clicked " + std::to_string(count.read()) + " times"),
               button(cls("more"), inline_style("font-size: 24px; padding: 10px 30px"),
                      on_click([=] { count.set(count.peek() + 1); }), "Click"),
               input(type("text"), cls("name"), value(name.read()), on_input([=](Event& e) { name.set(e.value); })),
               p(cls("hello"), "Hello " + name.read()),
               button(cls("ask"), on_click([=] { dialog.set(true); }), "Start over"),
               p(cls("keys"), std::to_string(keys.read())),
               dialog.read() ? component(Dialog, {[=] { dialog.set(false); }}) : Node{});
}

}  // namespace

TEST(DemoWindow, ClicksTypingAndEscapeReachTheScreen) {
    auto w = open_main(component(Demo), {}, WindowSettings{.title = "Demo", .width = 640, .height = 480,
                                                            .background = {24, 24, 27}});
    ASSERT_TRUE(w);
    ASSERT_TRUE(shows(*w, ".count", "Clicked 0 times"));

    ASSERT_TRUE(drive::click(*w, "button.more"));
    EXPECT_TRUE(shows(*w, ".count", "Clicked 1 times"));
    ASSERT_TRUE(drive::click(*w, "button.more"));
    EXPECT_TRUE(shows(*w, ".count", "Clicked 2 times"));

    ASSERT_TRUE(drive::click(*w, "input.name"));
    ASSERT_TRUE(drive::type("Ada L"));
    EXPECT_TRUE(shows(*w, ".hello", "Hello Ada L"));

    // The dialog takes the focus when it mounts; its Escape goes no further than the dialog.
    ASSERT_TRUE(drive::click(*w, "button.ask"));
    ASSERT_TRUE(drive::wait_for(*w, "document.activeElement && document.activeElement.className == 'modal'"));
    std::string keys_before = text_of(*w, ".keys");
    ASSERT_TRUE(drive::press("Escape"));
    EXPECT_TRUE(drive::wait_for(*w, "!document.querySelector('.modal')"));
    EXPECT_EQ(text_of(*w, ".keys"), keys_before);
    ui::host::close(*w);
}

TEST(DemoWindow, ScreenshotShowsTheRenderedScreen) {
    auto w = open_main(component(Demo), {}, WindowSettings{.title = "Demo", .width = 640, .height = 480,
                                                            .background = {24, 24, 27}});
    ASSERT_TRUE(w);
    ASSERT_TRUE(shows(*w, ".count", "Clicked 0 times"));
    auto button = drive::area_of(*w, "button.more");
    ASSERT_TRUE(button) << button.error().text;
    // Kept outside the repository; a person checks it by looking at it.
    auto png = std::filesystem::temp_directory_path() / "quillora-demo-window.png";
    // The compositor puts the page on the screen in its own time, later on a busy machine: look
    // again until the page's own colours show, not the bare window's: the background at a
    // corner and the button's light face.
    drive::Colour corner{}, face{};
    auto drawn = [&](const drive::Picture& p) {
        corner = drive::dominant_colour(p, {p.width - 10, p.height - 10, 10, 10});
        face = drive::dominant_colour(p, *button);
        return corner == drive::Colour{24, 24, 27} && face[0] > 200;
    };
    auto shot = drive::screenshot_until(*w, png, drawn);
    ASSERT_TRUE(shot) << shot.error().text;
    EXPECT_EQ(drive::text_of(corner), "rgb(24, 24, 27)");
    EXPECT_GT(face[0], 200) << "the button is not drawn: " << drive::text_of(face);
    std::printf("screenshot: %s\n", png.c_str());
}

namespace {
Node Bar() {
    return div(inline_style("padding: 40px"),
               div(cls("bar"), inline_style("width: 40px; height: 20px; background: rgb(99, 102, 241)")));
}
}  // namespace

// An element that grows after its picture was taken (a progress bar) is judged by that picture:
// its larger box, asked again, would cover what the picture showed before it grew.
TEST(DemoWindow, AGrowingElementIsJudgedByThePictureThatShowedIt) {
    auto w = open_main(component(Bar), {}, WindowSettings{.title = "Bar", .width = 640, .height = 200,
                                                           .background = {24, 24, 27}});
    ASSERT_TRUE(w);
    ASSERT_TRUE(drive::wait_for(*w, "!!document.querySelector('.bar')"));
    // Each reading of its box makes the bar four times as wide, as a bar that moves on between
    // the picture and the next reading.
    ASSERT_TRUE(drive::query(*w, "(e => { const box = e.getBoundingClientRect.bind(e); e.getBoundingClientRect = () => {"
                                 " const r = box(); e.style.width = Math.min(r.width * 4, 560) + 'px'; return r; }; return true; })"
                                 "(document.querySelector('.bar'))"));
    auto png = std::filesystem::temp_directory_path() / "quillora-demo-bar.png";
    auto shot = drive::screenshot_showing(*w, png, ".bar", {99, 102, 241});
    EXPECT_TRUE(shot) << shot.error().text;
}

namespace {
Node Ticking() {
    auto ticks = use_signal(0);
    auto answer = use_signal("");
    use_task([=]() -> Task {
        for (;;) {
            co_await sleep(std::chrono::milliseconds(40));
            ticks.set(ticks.peek() + 1);
        }
    });
    use_task([=]() -> Task {
        auto job = [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return std::string("from the pool");
        };
        auto got = co_await blocking(job);
        answer.set(got ? *got : got.error().text);
    });
    return div(p(cls("ticks"), std::to_string(ticks.read())), p(cls("answer"), answer.read()));
}
}  // namespace

TEST(DemoWindow, TimersAndBackgroundJobsWakeTheWindow) {
    auto w = open_main(component(Ticking));
    ASSERT_TRUE(w);
    // Nothing but the event loop runs here: the runtime's timers and its pool's answers must
    // wake it by themselves.
    EXPECT_TRUE(drive::wait_for(*w, "Number(document.querySelector('.ticks').textContent) >= 5"));
    EXPECT_TRUE(shows(*w, ".answer", "from the pool"));
    ui::host::close(*w);
}

namespace {
struct NameProps {
    std::string name;
};

Node Named(const NameProps& props) {
    return div(cls("take"), title(props.name), data("name", props.name), span(cls("name"), props.name),
               style(".take { color: #fff }"));
}
}  // namespace

TEST(DemoWindow, HostileNamesShowLiterallyAndRunNothing) {
    // Names come from files and other processes.
    const std::string name = "<img src=x onerror=\"window.hit=1\">\" onmouseover=\"window.hit=2 </span><script>window.hit=3</script>";
    auto w = open_main(component(Named, {name}));
    ASSERT_TRUE(w);
    ASSERT_TRUE(drive::wait_for(*w, "document.querySelector('span.name')"));
    EXPECT_EQ(text_of(*w, "span.name"), name);
    auto attrs = drive::query(*w, "[document.querySelector('.take').title, document.querySelector('.take').dataset.name]");
    ASSERT_TRUE(attrs);
    EXPECT_EQ(*attrs, (nlohmann::json{name, name}));
    // An image that fails to load would have run its handler by now.
    ui::host::run_until([] { return false; }, 200ms);
    auto ran = drive::query(*w, "[document.querySelectorAll('#root img, #root script').length, window.hit === undefined]");
    ASSERT_TRUE(ran);
    EXPECT_EQ(*ran, (nlohmann::json{0, true}));
    ui::host::close(*w);
}
