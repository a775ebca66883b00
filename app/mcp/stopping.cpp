#include "app/mcp/stopping.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "base/working_files.h"

namespace quillora::mcp::stopping {

namespace {

std::atomic<bool> cancelled{false};
std::atomic<int> exporting{0};
std::atomic<int> received{0};
int wake[2] = {-1, -1};

// Only what is safe in a signal handler: atomics and write.
void on_signal(int signal) {
    cancelled.store(true);
    received.store(signal);
    const char byte = 1;
    int saved = errno;
    (void)!::write(wake[1], &byte, 1);
    errno = saved;
}

// Waits for a signal; then for the running export, whose pipeline removes what it made, but
// not for ever: its children die with the process, and the working files it had no time to
// remove go with them.
[[noreturn]] void watch() {
    char byte;
    while (::read(wake[0], &byte, 1) < 0 && errno == EINTR) {
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(4500);
    while (exporting.load() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    base::working_files::remove_own();
    std::_Exit(128 + received.load());
}

}  // namespace

const std::atomic<bool>& cancel() { return cancelled; }

void install() {
    if (::pipe2(wake, O_CLOEXEC) != 0) return;  // then the signals keep their default: the process ends
    std::thread(watch).detach();
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

void await_end() {
    if (!cancelled.load()) return;
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

Exporting::Exporting() { exporting.fetch_add(1); }
Exporting::~Exporting() { exporting.fetch_sub(1); }

}  // namespace quillora::mcp::stopping
