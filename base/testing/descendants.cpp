/*
 * Finds and ends processes that are children of this one, using /proc and waitpid. adopt_orphans
 * must run before a starter exits, since only later orphans are handed to this process.
 * children_running then picks them out by parent and executable, and its pids can go to
 * end_children.
 */
#include "base/testing/descendants.h"

#include <csignal>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/files.h"

namespace test_support {
namespace fs = std::filesystem;

void adopt_orphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

std::vector<pid_t> children_running(const fs::path& program) {
    std::vector<pid_t> found;
    std::error_code ec;
    // The exe link in /proc holds a resolved path, so the wanted one is resolved too.
    const fs::path wanted = fs::weakly_canonical(program, ec);
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        auto stat = base::files::read(entry.path() / "stat");
        if (!stat) continue;
        // pid (comm) state ppid ...: the name may hold spaces and parentheses, the last ')' ends it.
        const auto close = stat->rfind(')');
        // In "42 (sh) S 7 ..." the state stands two past the parenthesis and the parent's pid four
        // past it.
        if (close == std::string::npos || stat->size() < close + 4 || (*stat)[close + 2] == 'Z') continue;
        const pid_t parent = std::stoi(stat->substr(close + 4));
        if (parent != ::getpid()) continue;
        std::error_code gone;
        if (fs::read_symlink(entry.path() / "exe", gone) == wanted) found.push_back(std::stoi(name));
    }
    return found;
}

int end_children(const std::vector<pid_t>& children, std::chrono::milliseconds grace) {
    for (pid_t pid : children) ::kill(pid, SIGTERM);
    int killed = 0;
    for (pid_t pid : children) {
        // The grace starts anew for each child, so several stubborn ones can take a multiple of
        // it.
        const auto until = std::chrono::steady_clock::now() + grace;
        int status = 0;
        // 0 means still running; a pid or -1 ends the wait and isn't counted as killed.
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= until) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ++killed;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return killed;
}

}  // namespace test_support
