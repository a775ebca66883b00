#include "base/process.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/files.h"

extern char** environ;

namespace base::process {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Held while the environment is read for a child or changed. Never destroyed: a detached
// thread may start a child while the program's statics are torn down.
std::mutex& environment_lock() {
    static auto* lock = new std::mutex;
    return *lock;
}

}  // namespace

void set_environment(const std::string& name, const std::optional<std::string>& value) {
    std::lock_guard hold(environment_lock());
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
}

std::optional<std::string> environment_value(const std::string& name) {
    std::lock_guard hold(environment_lock());
    const char* value = std::getenv(name.c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void ignore_sigpipe() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

struct State {
    std::string program;  // for messages
    bool own_group = false;
    std::optional<Clock::time_point> deadline;
    int input = -1;   // our end of the child's standard input (In::Pipe)
    int output = -1;  // our end of the child's standard output (Out::Stream)
    // Closing wake_write stops every drain and the feeder: they poll wake_read beside their pipe.
    int wake_read = -1, wake_write = -1;
    std::thread feeder, out_drain, err_drain;
    std::string out_text, err_text;
    std::mutex mutex;
    std::condition_variable drained;
    int draining = 0;
    std::optional<Result<Finished>> result;
};

namespace {

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

Error error_of(const std::string& what, int err) { return {what + ": " + files::os_error(err)}; }

// Waits until `fd` is ready for `events` or the wake pipe closes; false when woken.
bool ready(int fd, short events, int wake) {
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
        int n = ::poll(fds, wake >= 0 ? 2 : 1, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (wake >= 0 && fds[1].revents) return false;
        if (fds[0].revents) return true;
    }
}

void finish_drain(State& s) {
    std::lock_guard lock(s.mutex);
    --s.draining;
    s.drained.notify_all();
}

// Reads `fd` to its end into `text`, then closes it.
void drain(State& s, int fd, std::string& text) {
    char buf[1 << 16];
    while (ready(fd, POLLIN, s.wake_read)) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            std::lock_guard lock(s.mutex);  // error_so_far() reads it meanwhile
            text.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            break;
        }
    }
    ::close(fd);
    finish_drain(s);
}

// Writes the whole text to the child's input and closes it; a child that stops reading or
// ends makes it give up quietly.
void feed(State& s, int fd, std::string text) {
    std::string_view rest = text;
    while (!rest.empty() && ready(fd, POLLOUT, s.wake_read)) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n > 0) rest.remove_prefix(static_cast<size_t>(n));
        else if (n < 0 && errno != EINTR && errno != EAGAIN) break;
    }
    ::close(fd);
}

std::vector<std::string> environment(const Command& c) {
    std::vector<std::string> out;
    std::lock_guard hold(environment_lock());
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry = *e;
        std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (auto& [n, v] : c.env) replaced = replaced || n == name;
        if (!replaced) out.emplace_back(entry);
    }
    for (auto& [name, value] : c.env)
        if (value) out.push_back(name + "=" + *value);
    return out;
}

std::string search_path(const Command& c) {
    for (auto& [name, value] : c.env)
        if (name == "PATH") return value.value_or("");
    return environment_value("PATH").value_or("");
}

void signal_child(pid_t pid, bool group) {
    if (pid <= 0) return;
    if (group) ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

// Reaps the child, killing it at the deadline. Answers the wait status, or the errno.
std::expected<int, int> reap(pid_t pid, State& s, bool& timed_out) {
    auto pause = std::chrono::milliseconds(1);
    bool poll = s.deadline.has_value();
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid, &status, poll ? WNOHANG : 0);
        if (r == pid) return status;
        if (r < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        auto now = Clock::now();
        if (now >= *s.deadline) {
            signal_child(pid, s.own_group);
            timed_out = true;
            poll = false;  // the next waitpid blocks: SIGKILL can't be ignored
            continue;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, *s.deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

void stop_threads(State& s) {
    close_fd(s.wake_write);
    for (auto* t : {&s.feeder, &s.out_drain, &s.err_drain})
        if (t->joinable()) t->join();
    close_fd(s.wake_read);
}

}  // namespace

std::string describe(const Finished& f) {
    if (f.timed_out) return "timed out";
    if (f.signal) return "was killed by signal " + std::to_string(f.signal);
    return "exited with code " + std::to_string(f.code);
}

Child::Child() = default;
Child::Child(Child&& o) noexcept : pid(std::exchange(o.pid, -1)), state(std::move(o.state)) {}
namespace {
// Kills a child that was not waited for, reaps it and releases everything it held.
void end(Child& c) {
    if (!c.state) return;
    if (c.pid > 0 && !c.state->result) {
        // Nobody wants its output any more, and what it started may hold the pipes open for as
        // long as it likes: reap the child and stop the drains instead of waiting for them.
        kill(c);
        while (::waitpid(c.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    stop_threads(*c.state);
    close_fd(c.state->input);
    close_fd(c.state->output);
    c.state.reset();
}
}  // namespace

Child& Child::operator=(Child&& o) noexcept {
    if (this != &o) {
        end(*this);
        pid = std::exchange(o.pid, -1);
        state = std::move(o.state);
    }
    return *this;
}

Child::~Child() { end(*this); }

std::optional<fs::path> find_program(std::string_view name, std::string_view path_value) {
    if (name.empty()) return std::nullopt;
    auto runnable = [](const fs::path& p) {
        struct stat st{};
        return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string_view::npos) return fs::path(name);
    while (true) {
        size_t colon = path_value.find(':');
        std::string_view folder = path_value.substr(0, colon);
        // An empty entry would mean the current folder; a program is never taken from there.
        if (!folder.empty()) {
            fs::path candidate = fs::path(folder) / name;
            if (runnable(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        path_value.remove_prefix(colon + 1);
    }
}

std::optional<fs::path> find_program(std::string_view name) {
    return find_program(name, environment_value("PATH").value_or(""));
}

namespace {

// One of the child's standard descriptors: a pipe end to take, or the null device to open.
struct Route {
    int pipe_end = -1;
    bool null = false;
    int null_flags = 0;
};

void report_errno(int fd, int err) {
    while (::write(fd, &err, sizeof err) < 0 && errno == EINTR) {
    }
}

// The child's side of clone_exec: only system calls, as it runs in the parent's memory.
// Not instrumented by AddressSanitizer, nor is the clone's entry below: at a call that doesn't
// return it resets what it knows of the running stack, and can't tell this borrowed stack from
// a thread's; the child would die of its report before the exec.
[[noreturn]] __attribute__((no_sanitize("address"))) void become(const char* program, char* const* argv,
                                                               char* const* envp, const Route (&routes)[3],
                                                               const char* cwd, bool own_group, pid_t parent,
                                                               int report) {
    // The child shares the parent's memory until it execs: none of the parent's signal handlers
    // may run in it, so every handled signal goes back to its default while all are blocked.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0) continue;
        const bool handled = (old.sa_flags & SA_SIGINFO) ? old.sa_sigaction != nullptr
                                                          : old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN;
        if (!handled) continue;
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(sig, &dfl, nullptr);
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the parent ended before the request took hold
    if (own_group) ::setpgid(0, 0);
    // Each source first lands above the three, so no dup2 overwrites a source still to be taken
    // and none is a dup2 onto itself, which would leave it close-on-exec.
    int sources[3] = {-1, -1, -1};
    for (int target = 0; target < 3; ++target) {
        const Route& r = routes[target];
        int fd = r.pipe_end;
        if (fd < 0 && r.null) fd = ::open("/dev/null", r.null_flags | O_CLOEXEC);
        if (fd < 0) continue;
        sources[target] = fd < 3 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : fd;
        if (sources[target] < 0) {
            report_errno(report, errno);
            ::_exit(127);
        }
    }
    for (int target = 0; target < 3; ++target) {
        if (sources[target] >= 0 && ::dup2(sources[target], target) < 0) {
            report_errno(report, errno);
            ::_exit(127);
        }
    }
    if (report > 3) ::close_range(3, static_cast<unsigned>(report) - 1, 0);
    ::close_range(static_cast<unsigned>(report) + 1, ~0u, 0);
    if (cwd && ::chdir(cwd) != 0) {
        report_errno(report, errno);
        ::_exit(127);
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(program, argv, envp);
    report_errno(report, errno);
    ::_exit(127);
}

// Starts a child that execs with the routes; 0 or the errno of what failed, with the child reaped then.
int clone_exec(const char* program, char* const* argv, char* const* envp, const Route (&routes)[3], const char* cwd,
              bool own_group, pid_t& pid) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    const pid_t parent = ::getpid();
    // Like vfork: the child borrows the parent's memory until its exec, where a fork would copy
    // the whole memory map first and hold every other thread of a large process meanwhile (the
    // window's among them). It runs on a stack of its own with every signal blocked.
    // Below it a page nobody may touch, so an overflow faults instead of writing over the
    // parent's memory.
    constexpr size_t stack_size = 64 * 1024;
    const size_t guard = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    void* stack = ::mmap(nullptr, guard + stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                         -1, 0);
    if (stack == MAP_FAILED || ::mprotect(stack, guard, PROT_NONE) != 0) {
        int err = errno;
        if (stack != MAP_FAILED) ::munmap(stack, guard + stack_size);
        ::close(report[0]);
        ::close(report[1]);
        return err;
    }
    struct Start {
        const char* program;
        char* const* argv;
        char* const* envp;
        const Route (&routes)[3];
        const char* cwd;
        bool own_group;
        pid_t parent;
        int report;
    } start{program, argv, envp, routes, cwd, own_group, parent, report[1]};
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    pid = ::clone(
        [](void* arg) __attribute__((no_sanitize("address"))) -> int {
            auto* s = static_cast<Start*>(arg);
            become(s->program, s->argv, s->envp, s->routes, s->cwd, s->own_group, s->parent, s->report);
        },
        static_cast<char*>(stack) + guard + stack_size, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    int clone_err = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::munmap(stack, guard + stack_size);
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return clone_err;
    }
    ::close(report[1]);
    int err = 0;
    ssize_t n;
    while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (n != static_cast<ssize_t>(sizeof err)) return 0;  // the exec closed the pipe
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return err;
}

}  // namespace

Result<Child> spawn(const Command& c) {
    ignore_sigpipe();
    if (c.argv.empty() || c.argv[0].empty()) return fail("Can't start a program: no program was named.");
    const std::string what = "Can't start " + c.argv[0];
    auto program = find_program(c.argv[0], search_path(c));
    if (!program) return std::unexpected(error_of(what, ENOENT));

    Child child;
    child.state = std::make_unique<State>();
    State& s = *child.state;
    s.program = c.argv[0];
    s.own_group = c.own_group;

    // Every descriptor is close-on-exec from birth; the child gets its three by dup2 only.
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, wake[2] = {-1, -1};
    auto close_all = [&] {
        for (int* p : {in, out, err, wake}) close_fd(p[0]), close_fd(p[1]);
    };
    bool pipe_in = c.input == In::Pipe || c.input == In::Text;
    bool pipe_out = c.output == Out::Collect || c.output == Out::Stream;
    bool pipe_err = c.error == Out::Collect || c.error == Out::Stream;
    bool threads = c.input == In::Text || c.output == Out::Collect || pipe_err;
    if ((pipe_in && ::pipe2(in, O_CLOEXEC) != 0) || (pipe_out && ::pipe2(out, O_CLOEXEC) != 0) ||
        (pipe_err && ::pipe2(err, O_CLOEXEC) != 0) || (threads && ::pipe2(wake, O_CLOEXEC) != 0)) {
        int e = errno;
        close_all();
        return std::unexpected(error_of(what, e));
    }

    // A descriptor already at 0-2 (a parent started with its own closed) would be dup2'd onto
    // itself or overwritten before it is taken: the child gets a copy above them instead.
    std::vector<int> lifted;
    auto above_standard = [&](int fd) {
        if (fd < 0 || fd > 2) return fd;
        int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (copy < 0) return fd;
        lifted.push_back(copy);
        return copy;
    };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    auto route = [&](int target, bool piped, int pipe_end, bool null, int null_flags) {
        if (piped) posix_spawn_file_actions_adddup2(&actions, above_standard(pipe_end), target);
        else if (null) posix_spawn_file_actions_addopen(&actions, target, "/dev/null", null_flags, 0);
    };
    int given_in = c.input == In::Descriptor ? c.input_from : -1;
    if (c.input == In::Descriptor && given_in < 0) {
        close_all();
        return fail(what + ": no descriptor was given for its input.");
    }
    route(0, pipe_in || given_in >= 0, pipe_in ? in[0] : given_in, c.input == In::Null, O_RDONLY);
    route(1, pipe_out, out[1], c.output == Out::Null, O_WRONLY);
    route(2, pipe_err, err[1], c.error == Out::Null, O_WRONLY);
    // Descriptors that other code opened without O_CLOEXEC don't reach the child either.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (c.cwd) posix_spawn_file_actions_addchdir_np(&actions, c.cwd->c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    // An ignored SIGPIPE would be inherited across exec; children expect the default.
    sigset_t defaults, mask;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&mask);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &mask);
    if (c.own_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);

    std::vector<char*> argv;
    for (auto& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Copied here, under the lock every change takes, even when nothing changes: the child would
    // otherwise read the live environ, which another thread's change may be moving meanwhile.
    std::vector<std::string> env_entries = environment(c);
    std::vector<char*> envp;
    for (auto& e : env_entries) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    int rc = 0;
    if (c.die_with_parent) {
        const Route routes[3] = {{pipe_in ? in[0] : given_in, c.input == In::Null, O_RDONLY},
                                 {pipe_out ? out[1] : -1, c.output == Out::Null, O_WRONLY},
                                 {pipe_err ? err[1] : -1, c.error == Out::Null, O_WRONLY}};
        rc = clone_exec(program->c_str(), argv.data(), envp.data(), routes,
                       c.cwd ? c.cwd->c_str() : nullptr, c.own_group, pid);
    } else {
        rc = ::posix_spawn(&pid, program->c_str(), &actions, &attr, argv.data(), envp.data());
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    for (int fd : lifted) ::close(fd);
    if (rc != 0) {
        close_all();
        return std::unexpected(error_of(what, rc));
    }
    child.pid = pid;
    if (c.timeout) s.deadline = Clock::now() + *c.timeout;

    close_fd(in[0]);
    close_fd(out[1]);
    close_fd(err[1]);
    s.wake_read = std::exchange(wake[0], -1);
    s.wake_write = std::exchange(wake[1], -1);
    if (c.input == In::Pipe) s.input = std::exchange(in[1], -1);
    if (c.input == In::Text) {
        int fd = std::exchange(in[1], -1);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        s.feeder = std::thread(feed, std::ref(s), fd, c.input_text);
    }
    if (c.output == Out::Stream) s.output = std::exchange(out[0], -1);
    s.draining = (c.output == Out::Collect) + pipe_err;
    if (c.output == Out::Collect) s.out_drain = std::thread(drain, std::ref(s), std::exchange(out[0], -1), std::ref(s.out_text));
    if (pipe_err) s.err_drain = std::thread(drain, std::ref(s), std::exchange(err[0], -1), std::ref(s.err_text));
    return child;
}

Result<void> write(Child& child, std::string_view bytes) {
    if (!child.state || child.state->input < 0)
        return fail("Can't write to the program: its input is not open.");
    State& s = *child.state;
    while (!bytes.empty()) {
        ssize_t n = ::write(s.input, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(error_of("Can't write to " + s.program, errno));
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

void close_input(Child& child) {
    if (child.state) close_fd(child.state->input);
}

Result<size_t> read(Child& child, std::span<char> into) {
    if (!child.state || child.state->output < 0)
        return fail("Can't read from the program: its output is not open.");
    for (;;) {
        ssize_t n = ::read(child.state->output, into.data(), into.size());
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) return std::unexpected(error_of("Can't read from " + child.state->program, errno));
    }
}

int input_descriptor(const Child& child) { return child.state ? child.state->input : -1; }

int output_descriptor(const Child& child) { return child.state ? child.state->output : -1; }

void close_output(Child& child) {
    if (child.state) close_fd(child.state->output);
}

void kill(Child& child) {
    if (child.state && !child.state->result) signal_child(child.pid, child.state->own_group);
}

std::string error_so_far(const Child& child) {
    if (!child.state) return {};
    std::lock_guard lock(child.state->mutex);
    return child.state->err_text;
}

bool ended(const Child& child) {
    if (!child.state || child.state->result) return true;
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid != 0;
        if (errno != EINTR) return true;  // not ours to wait for: wait() tells why
    }
}

Result<Finished> wait(Child& child) {
    if (!child.state) return fail("Can't wait for the program: it was not started.");
    State& s = *child.state;
    if (s.result) return *s.result;
    close_fd(s.input);
    // Output the caller stopped reading ends with EPIPE for the child instead of a hang.
    close_fd(s.output);

    Finished f;
    auto status = reap(child.pid, s, f.timed_out);
    if (!status) {
        // The child is gone or was never ours; nothing is left to collect from.
        stop_threads(s);
        s.result = std::unexpected(error_of("Can't wait for " + s.program, status.error()));
        return *s.result;
    }
    if (WIFEXITED(*status)) f.code = WEXITSTATUS(*status);
    if (WIFSIGNALED(*status)) f.signal = WTERMSIG(*status);

    {
        std::unique_lock lock(s.mutex);
        bool done = s.deadline ? s.drained.wait_until(lock, *s.deadline, [&] { return s.draining == 0; })
                               : (s.drained.wait(lock, [&] { return s.draining == 0; }), true);
        if (!done) {
            // Something the child started still holds the pipe open past the limit.
            f.timed_out = true;
            if (s.own_group) ::kill(-child.pid, SIGKILL);
        }
    }
    stop_threads(s);
    f.output = std::move(s.out_text);
    f.error = std::move(s.err_text);
    s.result = std::move(f);
    return *s.result;
}

Result<Finished> run(const Command& command) {
    auto child = TRY(spawn(command));
    return wait(child);
}

}  // namespace base::process
