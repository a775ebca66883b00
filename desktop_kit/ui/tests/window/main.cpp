// The kit's window tests run under an X server of their own, started here before GTK
// connects, with the application record of Quillora 0.1.64 (no network: the transport answers
// nothing).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "desktop_kit/foundation/app.h"
#include "ui/host/host.h"
#include "ui/host/testing/xvfb.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    auto display = ui::host::testing::start_xvfb();
    if (!display) {
        std::fprintf(stderr, "%s\n", display.error().text.c_str());
        return 1;
    }
    if (auto up = ui::host::init(); !up) {
        std::fprintf(stderr, "%s\n", up.error().text.c_str());
        return 1;
    }
    desktop_kit::app::init({"quillora", "Quillora", "0.1.64", "quillora",
                            [](desktop_kit::http::Request) { return std::optional<desktop_kit::http::Response>(); }});
    return RUN_ALL_TESTS();
}
