/*
 * Finds an earlier bundle in the application folders and, on request, signals its running
 * processes and moves it to the Trash. `find` supplies the real folders and executable path to
 * `find_in`, as `system` supplies the real calls to `remove`.
 */
#include "app/window/old_app.h"

#include <csignal>
#include <signal.h>
#include <unistd.h>
#include <cstdlib>
#include <system_error>

#include "app/window/platform.h"

namespace fs = std::filesystem;

namespace quillora::old_app {

namespace {

bool is_regular(const fs::path& p) {
    // The error code keeps an unreadable folder from throwing; it counts as no file.
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Component by component: "/a/b" is inside "/a/b" and "/a/b/c", not "/a/bc".
bool inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

}  // namespace

std::optional<fs::path> find_in(const std::vector<fs::path>& folders, const std::optional<fs::path>& running) {
    for (const auto& folder : folders) {
        fs::path candidate = folder / bundle_name;
        if (!is_regular(candidate / executable)) continue;
        // Ends the whole search, so a bundle in a later folder isn't offered either.
        if (running && inside(*running, candidate)) return std::nullopt;
        return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path> find() {
    std::vector<fs::path> folders{"/Applications"};
    // An empty HOME is skipped, as it would give the relative path "Applications".
    if (const char* home = std::getenv("HOME"); home && *home) folders.push_back(fs::path(home) / "Applications");
    return find_in(folders, platform::running_executable());
}

System system() {
    return {platform::processes_running, [](int pid) { ::kill(pid, SIGTERM); }, platform::trash};
}

base::Result<void> remove(const fs::path& bundle) { return remove(bundle, system()); }

base::Result<void> remove(const fs::path& bundle, const System& system) {
    fs::path exe = bundle / executable;
    // Only real other processes: 0 and -1 would signal whole process groups, and this process
    // may itself run from a copy.
    int self = static_cast<int>(::getpid());
    // Comes before the move, because processes are looked up by the executable's path inside the
    // bundle.
    for (int pid : system.processes(exe))
        if (pid > 1 && pid != self) system.terminate(pid);
    return system.trash(bundle);
}

}  // namespace quillora::old_app
