#pragma once
// What the benchmarks of the application's own window set up first: an Xvfb of their own, the
// window host, and the in-house library's application record as the process entry gives it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <system_error>

#include "desktop_kit/foundation/app.h"
#include "ui/host/host.h"
#include "ui/host/testing/xvfb.h"

namespace bench {

// A home, configuration, data folder and shared library of the benchmark's own, in a temporary
// folder named after it and removed with it, so the window touches nothing of the person's;
// `more` are further folders made in it.
struct AppFolders {
    std::filesystem::path root;
    explicit AppFolders(const std::string& name, std::initializer_list<const char*> more = {}) {
        std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
        root = mkdtemp(pattern.data());
        for (auto f : {"home", "config", "data", "shared"}) std::filesystem::create_directories(root / f);
        for (auto f : more) std::filesystem::create_directories(root / f);
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("ORVANDEL_LIBRARY", (root / "shared").c_str(), 1);
        setenv("DISABLE_UPDATE_CHECK", "1", 1);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    ~AppFolders() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    AppFolders(const AppFolders&) = delete;
    AppFolders& operator=(const AppFolders&) = delete;
};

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

// Closes a run's window for good when the run ends, however it ends, and lets the close finish
// so that its web process is gone before the next run's window opens.
struct CloseAtEnd {
    ui::host::Window& w;
    ~CloseAtEnd() {
        ui::host::close(w);
        ui::host::run_until([] { return false; }, std::chrono::milliseconds(300));
    }
};

}  // namespace bench
