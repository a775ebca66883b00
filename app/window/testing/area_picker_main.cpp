// The area picker alone, for the tests on a real desktop: opens it as Record in Area mode does,
// says "ready" once its page is up, then prints the area the person dragged ("area X Y W H", in
// the display's pixels), "none", or "failed: " and why, and ends. A desktop token given as its
// argument is asked with for the monitor's still.
//
// With "--window TOKEN COUNT" a main window comes first, and the picker is opened from it COUNT
// times over, one after the other's answer, as Record does: its still asked for apart, the window
// answering meanwhile. It prints "window W H" once the window's page is up and whenever the
// window's size changes, "asking" as each picker is asked for, and each picker's lines as above.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app/window/area_picker.h"
#include "ui/host/host.h"
#include "ui/ui.h"

namespace {

using namespace std::chrono_literals;
using quillora::area_picker::Answer;
using quillora::area_picker::Areas;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void say_answer(const Answer& answer) {
    if (!answer) say("failed: " + answer.error().text);
    else if (*answer) {
        const auto& a = **answer;
        char line[160];
        std::snprintf(line, sizeof line, "area %g %g %g %g", a.x, a.y, a.width, a.height);
        say(line);
    } else {
        say("none");
    }
}

// The picker on its own, opened before anything else is on the screen.
int alone(std::optional<std::string> token) {
    Areas areas;
    auto opened = quillora::area_picker::open(areas, token);
    if (!opened) {
        std::fprintf(stderr, "The picker doesn't open: %s\n", opened.error().text.c_str());
        return 2;
    }
    // Its page up, then a moment for the desktop to map and focus the window.
    if (!ui::host::run_until([&] { return ui::host::page_ready(**opened); }, 60s)) return 3;
    ui::host::run_until([] { return false; }, 1s);
    say("ready");
    std::optional<Answer> answer;
    ui::host::run_until(
        [&] {
            if (auto a = areas.try_receive()) answer = std::move(*a);
            return answer.has_value();
        },
        120s);
    say_answer(answer.value_or(Answer{std::nullopt}));
    return 0;
}

struct MainProps {
    ui::Channel<bool> asks;
    Areas areas;
    std::optional<std::string> token;
    std::shared_ptr<std::shared_ptr<ui::host::Window>> picker;
    bool operator==(const MainProps&) const = default;
};

// A main window that opens the picker when asked, as the recording controls do.
ui::Node Main(const MainProps& props) {
    ui::use_task([props]() -> ui::Task {
        for (;;) {
            auto ask = co_await props.asks.next();
            if (!ask) co_return;
            auto picker = props.picker;
            quillora::area_picker::open_apart(props.areas, props.token,
                                              [picker](std::shared_ptr<ui::host::Window> w) { *picker = std::move(w); });
        }
    });
    return ui::div(ui::inline_style("font: 20px sans-serif; padding: 20px"), "The main window");
}

int with_window(std::optional<std::string> token, int count) {
    MainProps props;
    props.token = std::move(token);
    props.picker = std::make_shared<std::shared_ptr<ui::host::Window>>();
    ui::WindowSettings settings;
    settings.title = "Main window";
    settings.width = 600;
    settings.height = 400;
    settings.background = {230, 230, 230};
    auto main = ui::host::open(settings, ui::component(Main, props));
    if (!main) {
        std::fprintf(stderr, "The window doesn't open: %s\n", main.error().text.c_str());
        return 2;
    }
    if (!ui::host::run_until([&] { return ui::host::page_ready(**main); }, 60s)) return 3;
    ui::host::Point size{-1, -1};
    auto watch_size = [&] {
        const auto now = ui::host::inner_size(**main);
        if (now.x == size.x && now.y == size.y) return;
        size = now;
        say("window " + std::to_string(std::lround(size.x)) + " " + std::to_string(std::lround(size.y)));
    };
    watch_size();
    for (int i = 0; i < count; ++i) {
        props.picker->reset();
        say("asking");
        props.asks.send(true);
        bool told_ready = false;
        std::optional<Answer> answer;
        ui::host::run_until(
            [&] {
                watch_size();
                if (!told_ready && *props.picker && ui::host::page_ready(**props.picker)) {
                    told_ready = true;
                    // A moment for the desktop to map and focus the window.
                    ui::host::run_until([&] { watch_size(); return false; }, 1s);
                    say("ready");
                }
                if (auto a = props.areas.try_receive()) answer = std::move(*a);
                return answer.has_value();
            },
            180s);
        if (!answer) return 4;
        say_answer(*answer);
        // The closed picker gone before the next is asked for.
        ui::host::run_until([&] { watch_size(); return !*props.picker || ui::host::closed(**props.picker); }, 10s);
    }
    ui::host::end_pages();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto ready = ui::host::init(); !ready) {
        std::fprintf(stderr, "No display: %s\n", ready.error().text.c_str());
        return 2;
    }
    if (argc > 3 && std::strcmp(argv[1], "--window") == 0) {
        std::optional<std::string> token;
        if (std::strcmp(argv[2], "-") != 0) token = argv[2];
        return with_window(token, std::atoi(argv[3]));
    }
    std::optional<std::string> token;
    if (argc > 1) token = argv[1];
    return alone(token);
}
