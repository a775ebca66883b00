/*
 * Measures through /proc how a process copes with many idle TCP connections. flood takes a
 * baseline with sample, opens connections to each port, polls until the thread count settles, then
 * samples again while the connections are still held. The CPU figures are differences between two
 * readings of running totals, divided by the elapsed time, whereas threads and descriptors are
 * plain counts. loopback_listeners finds a process's listening ports, and spawn_limited starts
 * another instance of the current program under a descriptor limit.
 */
#include "base/testing/flood.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "base/files.h"

namespace fs = std::filesystem;

namespace test_support {

Silent::~Silent() {
    for (int fd : fds) ::close(fd);
}

void raise_descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    // An unprivileged process may raise its soft limit as far as the hard one.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Answers the connections that succeeded, which can be fewer than count: a failed socket call ends
// the loop, while a failed connect loses only that one. Nothing is sent on them.
Silent silent_connections(uint16_t port, size_t count) {
    Silent silent;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    for (size_t i = 0; i < count; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) break;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            continue;
        }
        silent.fds.push_back(fd);
    }
    return silent;
}

namespace {

// utime + stime in clock ticks, fields 14 and 15 of /proc/PID/stat.
long long cpu_ticks(pid_t pid) {
    const std::string text = base::files::read("/proc/" + std::to_string(pid) + "/stat").value_or("");
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    // Counting starts after the program name, which may hold spaces, so the first field read is
    // number 3, the state.
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return utime + stime;
}

// Answers 0 when the process has gone, as its status file can't be opened then.
long threads_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("Threads:")) return std::stol(line.substr(8));
    return 0;
}

long descriptors_of(pid_t pid) {
    long n = 0;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

// Per thread: nanoseconds on a CPU plus nanoseconds ready and waiting for one.
std::map<std::string, long long> runnable_ns(pid_t pid) {
    std::map<std::string, long long> out;
    std::error_code ec;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (fs::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) {
        std::ifstream in(it->path() / "schedstat");
        long long running = 0, ready = 0;
        if (in >> running >> ready) out[it->path().filename().string()] = running + ready;
    }
    return out;
}

}  // namespace

Figures sample(pid_t pid, std::chrono::milliseconds span) {
    // From before the first reading to after the last: on a loaded machine reading every
    // thread's figures takes a while, and a thread read early would otherwise be counted over
    // more time than the span it is divided by.
    const auto start = std::chrono::steady_clock::now();
    const long long before = cpu_ticks(pid);
    const auto threads_before = runnable_ns(pid);
    std::this_thread::sleep_for(span);
    const long long after = cpu_ticks(pid);
    const auto threads_after = runnable_ns(pid);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Figures f;
    // With 100 ticks a second, 50 ticks over 2 seconds are 25 %. The threads' times add up, so a
    // process busy on several CPUs exceeds 100.
    f.cpu_percent = 100.0 * static_cast<double>(after - before) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
    // Threads are matched by id, so one that started or ended during the span isn't counted. Time
    // spent waiting for a CPU is included, so a spinning thread reads near 100 % even on a loaded
    // machine.
    for (const auto& [tid, ns] : threads_after)
        if (auto was = threads_before.find(tid); was != threads_before.end())
            f.busiest_thread_percent = std::max(f.busiest_thread_percent, 100.0 * static_cast<double>(ns - was->second) / 1e9 / seconds);
    f.threads = threads_of(pid);
    f.descriptors = descriptors_of(pid);
    return f;
}

std::string describe(const Figures& f) {
    char text[160];
    std::snprintf(text, sizeof text, "threads %ld, descriptors %ld, CPU %.1f %%, busiest thread %.1f %%", f.threads,
                  f.descriptors, f.cpu_percent, f.busiest_thread_percent);
    return text;
}

std::vector<uint16_t> loopback_listeners(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::set<std::string> inodes;
    std::error_code ec;
    for (fs::directory_iterator it(proc + "/fd", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code link_ec;
        const std::string target = fs::read_symlink(it->path(), link_ec).string();
        // "socket:[12345]" has 14 characters: 8 are skipped and 14 - 9 = 5 kept, giving "12345".
        if (!link_ec && target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
    }
    std::vector<uint16_t> ports;
    std::ifstream in(proc + "/net/tcp");
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (state != "0A" || !local.starts_with("0100007F:") || !inodes.contains(inode)) continue;
        // "0100007F:1F90" leaves "1F90", port 8080.
        ports.push_back(static_cast<uint16_t>(std::stoul(local.substr(9), nullptr, 16)));
    }
    return ports;
}

base::Result<base::process::Child> spawn_limited(const std::string& variable, const std::string& value, int descriptors) {
    base::process::Command c;
    const std::string limit = std::to_string(descriptors);
    // The link is resolved here because inside the child /proc/self/exe would name prlimit.
    // prlimit sets the soft and hard limits alike, then replaces itself with the program, so the
    // child's pid is the program's own.
    c.argv = {"prlimit", "--nofile=" + limit + ":" + limit, fs::read_symlink("/proc/self/exe").string()};
    c.env = {{variable, value}};
    c.output = base::process::Out::Null;
    c.timeout = std::chrono::seconds(300);
    return base::process::spawn(c);
}

Flooded flood(pid_t pid, const std::vector<uint16_t>& ports, size_t count, std::chrono::milliseconds span) {
    // Each connection also costs this process a descriptor, up to count for every port.
    raise_descriptor_limit();
    Flooded f;
    f.before = sample(pid, span);
    for (uint16_t port : ports) f.connections.push_back(silent_connections(port, count));
    using namespace std::chrono;
    const auto start = steady_clock::now();
    const long long ticks = cpu_ticks(pid);
    auto still_since = start;
    // -1 matches no real count, so the first poll registers as a change.
    long last = -1;
    while (steady_clock::now() - start < seconds(15)) {
        std::this_thread::sleep_for(milliseconds(250));
        const long threads = threads_of(pid);
        f.absorbing.threads = std::max(f.absorbing.threads, threads);
        f.absorbing.descriptors = std::max(f.absorbing.descriptors, descriptors_of(pid));
        // Polling ends once the thread count has held for a second, or after about 15 seconds if
        // it keeps moving. The absorbing figures keep the peaks seen on the way.
        if (threads != last) {
            last = threads;
            still_since = steady_clock::now();
        } else if (steady_clock::now() - still_since >= seconds(1)) {
            break;
        }
    }
    const double took = duration<double>(steady_clock::now() - start).count();
    f.absorbing.cpu_percent = 100.0 * static_cast<double>(cpu_ticks(pid) - ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / took;
    // The connections are still open here because f owns them, and they pass to the caller with
    // the result.
    f.during = sample(pid, span);
    return f;
}

}  // namespace test_support
