#pragma once
// What the benchmarks of the application's own window set up first: an Xvfb of their own, the
// window host, and the in-house library's application record as the process entry gives it.
#include <cstdio>
#include <optional>

#include "desktop_kit/foundation/app.h"
#include "ui/host/host.h"
#include "ui/host/testing/xvfb.h"

namespace bench {

// False, having said why on standard error, when the display or the window host can't start.
inline bool start_app_window() {
    static auto display = ui::host::testing::start_xvfb();
    if (!display) {
        std::fprintf(stderr, "%s\n", display.error().text.c_str());
        return false;
    }
    if (auto up = ui::host::init(); !up) {
        std::fprintf(stderr, "%s\n", up.error().text.c_str());
        return false;
    }
    desktop_kit::app::init({"quillora", "Quillora", "0.1.64", "quillora",
                            [](desktop_kit::http::Request) { return std::optional<desktop_kit::http::Response>(); }});
    return true;
}

}  // namespace bench
