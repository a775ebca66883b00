/*
 * Gives the test program a temporary folder tree and points the environment variables for home,
 * settings, data, cache and libraries at it. prepare_environment must run first: it fills the one
 * shared record that environment() hands out and reset() works on. The whole tree is removed at
 * exit.
 */
#include "app/window/tests/environment.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace window_tests {

namespace {
Environment made;

// Errors are ignored, so a folder that is already missing is simply made again.
void empty(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
}
}  // namespace

const Environment& prepare_environment() {
    std::string pattern = (fs::temp_directory_path() / "quillora-window-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place, so it needs the string's own writable
    // buffer.
    made.root = mkdtemp(pattern.data());
    made.home = made.root / "home";
    made.config = made.root / "config";
    made.data = made.root / "data";
    made.cache = made.root / "cache";
    made.library = made.root / "takes";
    made.shared = made.root / "shared";
    for (auto* f : {&made.home, &made.config, &made.data, &made.cache, &made.library, &made.shared})
        fs::create_directories(*f);
    setenv("HOME", made.home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", made.config.c_str(), 1);
    setenv("XDG_DATA_HOME", made.data.c_str(), 1);
    setenv("XDG_CACHE_HOME", made.cache.c_str(), 1);
    setenv("QUILLORA_LIBRARY", made.library.c_str(), 1);
    setenv("ORVANDEL_LIBRARY", made.shared.c_str(), 1);
    setenv("DISABLE_UPDATE_CHECK", "1", 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Run from a Wayland session, the window would record as there; a test that wants it says so.
    unsetenv("WAYLAND_DISPLAY");
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(made.root, ec);
    });
    return made;
}

const Environment& environment() { return made; }

// The shared library isn't emptied, so what a test puts there stays for the next.
void reset() {
    empty(made.library);
    empty(made.config);
    empty(made.data);
    empty(made.cache);
    empty(made.home);
}

}  // namespace window_tests
