#pragma once
// A queue from any thread to the UI thread: senders anywhere, one receiver that polls it with
// try_receive or waits in a task with `co_await channel.next()`.
#include "ui/task.h"

#include <deque>
#include <mutex>

namespace ui {

namespace detail {
struct Inbox;
struct Waker {
    std::weak_ptr<Inbox> inbox;
    Runtime* rt = nullptr;  // used only through the inbox, which lives no longer than it
    uint64_t task = 0;
};
Waker waker_for(const Task::promise_type& p);
void wake(const Waker& w);  // any thread
}  // namespace detail

template <class T>
class Channel {
    struct State {
        std::mutex m;
        std::deque<T> items;
        bool closed = false;
        detail::Waker waiter;
    };

public:
    Channel() : s_(std::make_shared<State>()) {}

    void send(T value) const {
        detail::Waker w;
        {
            std::lock_guard lock(s_->m);
            if (s_->closed) return;
            s_->items.push_back(std::move(value));
            w = std::exchange(s_->waiter, {});
        }
        if (w.task) detail::wake(w);
    }
    // No more values; a waiting receiver gets none once the queue is drained.
    void close() const {
        detail::Waker w;
        {
            std::lock_guard lock(s_->m);
            s_->closed = true;
            w = std::exchange(s_->waiter, {});
        }
        if (w.task) detail::wake(w);
    }
    std::optional<T> try_receive() const { return pop(*s_); }

    struct Next {
        std::shared_ptr<State> s;
        bool await_ready() const {
            std::lock_guard lock(s->m);
            return !s->items.empty() || s->closed;
        }
        bool await_suspend(Task::Handle h) const {
            std::lock_guard lock(s->m);
            if (!s->items.empty() || s->closed) return false;
            s->waiter = detail::waker_for(h.promise());
            return true;
        }
        std::optional<T> await_resume() const { return pop(*s); }
    };
    // The next value, or none once the channel is closed and drained.
    Next next() const { return Next{s_}; }

    bool operator==(const Channel& other) const { return s_ == other.s_; }

    // A reference that does not keep the channel open for its receiver.
    struct Weak {
        std::weak_ptr<State> s;
        std::optional<Channel> lock() const {
            if (auto p = s.lock()) return Channel(std::move(p));
            return std::nullopt;
        }
    };
    Weak weak() const { return {s_}; }

private:
    static std::optional<T> pop(State& s) {
        std::lock_guard lock(s.m);
        if (s.items.empty()) return std::nullopt;
        T v = std::move(s.items.front());
        s.items.pop_front();
        return v;
    }
    explicit Channel(std::shared_ptr<State> s) : s_(std::move(s)) {}
    std::shared_ptr<State> s_;
};

}  // namespace ui
