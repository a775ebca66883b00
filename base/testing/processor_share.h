#pragma once
// How much of a processor this machine gives a thread that wants one, watched beside a test for
// as long as it lives: every 50 ms a thread works for 5 ms of the wall clock and counts how much
// of it it was let run. A bound on a rate that takes processor time (a desktop drawing its
// pictures, an encoder keeping them) follows the share seen, so a busy machine's own slowness
// doesn't fail it and an idle one keeps the tight bound. It takes a tenth of one core itself.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace test_support {

struct ProcessorShare {
    std::atomic<bool> stop{false};
    std::atomic<double> ran{0}, wall{0};
    std::thread thread;
    // At `niceness`, the priority of whatever the bound follows (a desktop run raised); where
    // this process may not raise a thread, it is measured at its own.
    explicit ProcessorShare(int niceness = 0) {
        thread = std::thread([this, niceness] {
            using namespace std::chrono_literals;
            if (niceness != 0) ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), niceness);
            const auto cpu = [] {
                timespec t{};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
                return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
            };
            while (!stop.load()) {
                const auto from = std::chrono::steady_clock::now();
                const double cpu_from = cpu();
                while (std::chrono::steady_clock::now() - from < 5ms) {
                }
                ran = ran.load() + (cpu() - cpu_from);
                wall = wall.load() + std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
                std::this_thread::sleep_for(45ms);
            }
        });
    }
    ~ProcessorShare() {
        stop = true;
        thread.join();
    }
    // The share of a processor the thread was given while it wanted one, from 0 to 1.
    double seen() const {
        const double w = wall.load();
        return w > 0 ? ran.load() / w : 1.0;
    }
    ProcessorShare(const ProcessorShare&) = delete;
    ProcessorShare& operator=(const ProcessorShare&) = delete;
};

// Two processes a rate takes time from, one run at `niceness` (a desktop drawing raised) and one
// at the normal priority (the encoder): the rate follows whichever of them is given less.
struct LesserShare {
    ProcessorShare raised, normal;
    explicit LesserShare(int niceness) : raised(niceness) {}
    // The lesser of the two shares seen so far, from 0 to 1.
    double seen() const { return std::min(raised.seen(), normal.seen()); }
};

}  // namespace test_support
