#include "desktop_kit/updates/launch_platform.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/files.h"
#include "base/process.h"

namespace desktop_kit::launch::platform {

namespace {

void report(int fd, int err) {
    while (::write(fd, &err, sizeof err) < 0 && errno == EINTR) {
    }
}

// In the grandchild, after fork: only calls that are safe there.
[[noreturn]] void become(const char* program, char* const* argv, int report_fd) {
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (null > 2) ::close(null);
    }
    // Nothing of ours but the report pipe (closed by the exec) reaches the program.
    if (report_fd > 3) ::close_range(3, static_cast<unsigned>(report_fd) - 1, 0);
    ::close_range(static_cast<unsigned>(report_fd) + 1, ~0u, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);  // we ignore it; the program expects the default
    ::execv(program, argv);
    report(report_fd, errno);
    ::_exit(127);
}

}  // namespace

base::Result<void> detach(const std::vector<std::string>& argv) {
    if (argv.empty()) return base::fail(base::files::os_error(EINVAL));
    auto program = base::process::find_program(argv[0]);
    if (!program) return base::fail(base::files::os_error(ENOENT));
    const std::string program_text = program->string();
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // The grandchild reports a failed exec here; a successful one closes the pipe.
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return base::fail(base::files::os_error(errno));
    const pid_t child = ::fork();
    if (child < 0) {
        const int err = errno;
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        return base::fail(base::files::os_error(err));
    }
    if (child == 0) {
        ::close(pipe_fds[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0) {
            report(pipe_fds[1], errno);
            ::_exit(1);
        }
        if (grandchild > 0) ::_exit(0);
        become(program_text.c_str(), args.data(), pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    // The middle process ends at once; reaping it leaves the program to init, not to us.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int err = 0;
    ssize_t n;
    while ((n = ::read(pipe_fds[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    ::close(pipe_fds[0]);
    if (n == static_cast<ssize_t>(sizeof err)) return base::fail(base::files::os_error(err));
    return {};
}

}  // namespace desktop_kit::launch::platform
