#pragma once
// Threads that keep cores busy until they go: a computer as loaded as a person's with other work.
#include <atomic>
#include <thread>
#include <vector>

namespace quillora_capture::testing {

struct BusyLoops {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    explicit BusyLoops(int count) {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!stop.load(std::memory_order_relaxed)) spin = spin + 1;
            });
    }
    ~BusyLoops() {
        stop = true;
        for (auto& t : threads) t.join();
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;
};

}  // namespace quillora_capture::testing
