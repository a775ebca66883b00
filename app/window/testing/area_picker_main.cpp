// The area picker alone, for the tests on a real desktop: opens it as Record in Area mode does,
// says "ready" once its page is up, then prints the area the person dragged ("area X Y W H", in
// the display's pixels) or "none", and ends. A desktop token given as its argument is asked
// with for the monitor's still.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "app/window/area_picker.h"
#include "ui/host/host.h"

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    if (auto ready = ui::host::init(); !ready) {
        std::fprintf(stderr, "No display: %s\n", ready.error().text.c_str());
        return 2;
    }
    quillora::area_picker::Areas areas;
    std::optional<std::string> token;
    if (argc > 1) token = argv[1];
    auto opened = quillora::area_picker::open(areas, token);
    if (!opened) {
        std::fprintf(stderr, "The picker doesn't open: %s\n", opened.error().text.c_str());
        return 2;
    }
    // Its page up, then a moment for the desktop to map and focus the window.
    if (!ui::host::run_until([&] { return ui::host::page_ready(**opened); }, 60s)) return 3;
    ui::host::run_until([] { return false; }, 1s);
    std::printf("ready\n");
    std::fflush(stdout);
    std::optional<std::optional<quillora_capture::Area>> answer;
    ui::host::run_until(
        [&] {
            if (auto a = areas.try_receive()) answer = *a;
            return answer.has_value();
        },
        120s);
    if (answer && *answer) {
        const auto& a = **answer;
        std::printf("area %g %g %g %g\n", a.x, a.y, a.width, a.height);
    } else {
        std::printf("none\n");
    }
    std::fflush(stdout);
    return 0;
}
