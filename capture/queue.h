#pragma once
// An unbounded queue that many threads may push to and pop from, in order. Closing it wakes
// every waiter; what was queued before can still be taken.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace quillora_capture {

template <class T>
struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> items;
    bool closed = false;

    void push(T item) {
        {
            std::lock_guard lock(mutex);
            items.push_back(std::move(item));
        }
        ready.notify_one();
    }

    void close() {
        {
            std::lock_guard lock(mutex);
            closed = true;
        }
        ready.notify_all();
    }

    // The next item, or none at once when the queue is empty.
    std::optional<T> try_pop() {
        std::lock_guard lock(mutex);
        return take_front();
    }

    // The next item, waiting for one; none once the queue is closed and empty.
    std::optional<T> pop() {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return closed || !items.empty(); });
        return take_front();
    }

private:
    std::optional<T> take_front() {
        if (items.empty()) return std::nullopt;
        T item = std::move(items.front());
        items.pop_front();
        return item;
    }
};

}  // namespace quillora_capture
