#pragma once
// How late this machine lets a thread run, watched beside a test for as long as it lives: a
// thread sleeps 10 ms at a time and keeps the most any sleep overshot. A timing bound of a test
// grows by what this saw, so a busy machine's own delays don't fail it and an idle one keeps
// the tight bound.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace test_support {

struct LatenessWatch {
    std::atomic<bool> stop{false};
    std::atomic<double> worst_seen{0};
    std::thread thread;
    LatenessWatch() {
        thread = std::thread([this] {
            using namespace std::chrono_literals;
            while (!stop.load()) {
                const auto due = std::chrono::steady_clock::now() + 10ms;
                std::this_thread::sleep_until(due);
                const double late = std::chrono::duration<double>(std::chrono::steady_clock::now() - due).count();
                if (late > worst_seen.load()) worst_seen = late;
            }
        });
    }
    ~LatenessWatch() {
        stop = true;
        thread.join();
    }
    // The most a short sleep came back late so far, in seconds.
    double worst() const { return worst_seen.load(); }
    // Forgets what was seen so far: from here on, the part under test.
    void restart() { worst_seen = 0; }
    LatenessWatch(const LatenessWatch&) = delete;
    LatenessWatch& operator=(const LatenessWatch&) = delete;
};

}  // namespace test_support
