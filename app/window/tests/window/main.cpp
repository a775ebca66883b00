// The window tests run under an X server of their own, started here before GTK connects.
#include "app/window/sound_server/sound_server.h"
#include "app/window/tests/environment.h"
#include "desktop_kit/foundation/app.h"
#include "ui/host/host.h"
#include "ui/host/testing/xvfb.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    // Settings, takes, the webview's data and the Trash in temporary folders, before GTK starts.
    window_tests::prepare_environment();
    // Static, so the X server outlives the windows the host keeps until the program's end: the
    // root view lets go of its hot key then, which needs the server.
    static auto display = ui::host::testing::start_xvfb();
    if (!display) {
        std::fprintf(stderr, "%s\n", display.error().text.c_str());
        return 1;
    }
    ui::host::use_sound_server(quillora::platform::sound_server());
    if (auto up = ui::host::init(); !up) {
        std::fprintf(stderr, "%s\n", up.error().text.c_str());
        return 1;
    }
    // The record the executable sets first; no network here.
    desktop_kit::app::init({"quillora", "Quillora", "0.1.64", "quillora",
                            [](desktop_kit::http::Request) { return std::optional<desktop_kit::http::Response>(); }});
    return RUN_ALL_TESTS();
}
