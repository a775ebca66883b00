#pragma once
// Strangers that connect to a loopback listener and say nothing, and the figures of the process
// that listens: for tests that a flood costs it bounded threads and descriptors and no spinning.
#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "base/process.h"

namespace test_support {

// Connections to 127.0.0.1 that never send a byte; closed when destroyed.
struct Silent {
    std::vector<int> fds;
    Silent() = default;
    Silent(const Silent&) = delete;
    Silent& operator=(const Silent&) = delete;
    Silent(Silent&& other) noexcept : fds(std::move(other.fds)) {}
    ~Silent();
};

// Raises this process's own descriptor limit to the hard one, so it can hold the connections.
void raise_descriptor_limit();

// Opens `count` silent connections to the port; fewer when connecting fails.
Silent silent_connections(uint16_t port, size_t count);

struct Figures {
    long threads = 0;
    long descriptors = 0;
    double cpu_percent = 0;  // of one core, over the span sampled
    // The largest share of the span that one thread spent running or ready to run. A spinning
    // thread is near 100 % however busy the machine is, where its share of CPU may not be.
    double busiest_thread_percent = 0;
};

// The process's threads and open descriptors after `span`, and the CPU it used meanwhile.
Figures sample(pid_t pid, std::chrono::milliseconds span);

// "threads 12, descriptors 40, CPU 0.3 %, busiest thread 1.2 %"
std::string describe(const Figures& figures);

// The ports on which the process listens on 127.0.0.1.
std::vector<uint16_t> loopback_listeners(pid_t pid);

// Runs this test program again with `variable` set to `value`, limited to `descriptors` open
// descriptors, as the listening process the flood samples.
base::Result<base::process::Child> spawn_limited(const std::string& variable, const std::string& value,
                                                 int descriptors = 1024);

struct Flooded {
    std::vector<Silent> connections;  // per port
    Figures before;     // at rest
    // While it takes them in, until its thread count holds still for a second (15 s at most):
    // the most threads and descriptors seen, and the CPU over the whole time.
    Figures absorbing;
    Figures during;     // then, while they wait
};

// Samples the process at rest, holds `count` silent connections to each port and samples it
// while it takes them in and then while they wait. This process's own descriptor limit is
// raised to hold them.
Flooded flood(pid_t pid, const std::vector<uint16_t>& ports, size_t count = 1100,
              std::chrono::milliseconds span = std::chrono::milliseconds(1500));

}  // namespace test_support
