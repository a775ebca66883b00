#pragma once
// Tasks: coroutines on the UI thread, owned by the component that started them and destroyed
// (cancelled) when it goes away. They wait with `co_await ui::sleep(d)`, `co_await
// ui::blocking(job)` and `co_await channel.next()`; between waits they run like a handler.
#include "base/result.h"
#include "ui/current.h"

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace ui {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

struct Task {
    struct promise_type {
        uint64_t id = 0;
        detail::Runtime* rt = nullptr;
        Task get_return_object() { return Task{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept;  // reported; the task ends
    };
    using Handle = std::coroutine_handle<promise_type>;

    explicit Task(Handle h) : handle(h) {}
    Task(Task&& other) noexcept : handle(std::exchange(other.handle, {})) {}
    Task& operator=(Task&&) = delete;
    ~Task() {
        if (handle) handle.destroy();
    }
    Handle handle;
};

namespace detail {
// Takes over the coroutine and the callable that made it (its captures live as long as it).
void adopt(Task task, std::shared_ptr<void> maker);
void wait_until(const Task::promise_type& p, Instant deadline);
// Runs `job` on the blocking pool; when it returns, the task is resumed on the UI thread.
void run_blocking(const Task::promise_type& p, std::move_only_function<void()> job);
std::string exception_text();  // of the exception being handled

template <class T>
struct Flat {
    using type = T;
};
template <class T>
struct Flat<base::Result<T>> {
    using type = T;
};
}  // namespace detail

// Starts a task owned by the current component (inside a handler: the one whose render made
// the handler). `make` is called once and returns the coroutine: ui::spawn([=]() -> ui::Task {...}).
template <class F>
void spawn(F make) {
    auto maker = std::make_shared<F>(std::move(make));
    Task task = (*maker)();
    detail::adopt(std::move(task), std::move(maker));
}

// The runtime's clock: the injected one in tests.
Instant now();

struct Sleep {
    std::chrono::nanoseconds duration;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h) const { detail::wait_until(h.promise(), now() + duration); }
    void await_resume() const noexcept {}
};
inline Sleep sleep(std::chrono::nanoseconds duration) { return {duration}; }

// Runs `job` on the pool for blocking work. Awaiting it answers the job's value, or an error
// when the job throws; a job that itself answers a base::Result is flattened into it.
//
// The job is a named variable, moved into the pool (copied when const):
//     auto job = [folder] { return takes::import(folder); };
//     auto made = co_await ui::blocking(job);
// A temporary is refused at compile time: g++ 12 destroys temporaries that are arguments
// inside a co_await expression twice.
template <class F>
auto blocking(F& job) {
    using Job = std::remove_const_t<F>;
    using R = std::invoke_result_t<Job&>;
    using T = typename detail::Flat<R>::type;
    struct Awaiter {
        Job job;
        std::shared_ptr<std::optional<base::Result<T>>> out = std::make_shared<std::optional<base::Result<T>>>();
        bool await_ready() const noexcept { return false; }
        void await_suspend(Task::Handle h) {
            detail::run_blocking(h.promise(), [job = std::move(job), out = out]() mutable {
                try {
                    if constexpr (std::is_void_v<R>) {
                        job();
                        *out = base::Result<void>();
                    } else {
                        *out = base::Result<T>(job());
                    }
                } catch (...) {
                    *out = std::unexpected(base::Error{"The background job failed: " + detail::exception_text()});
                }
            });
        }
        base::Result<T> await_resume() { return std::move(**out); }
    };
    return Awaiter{std::move(job)};
}

}  // namespace ui
