/*
 * Keeps the coroutines that run as UI tasks. adopt files a new one under a fresh id and queues it,
 * resume runs it to its next wait, and finish frees it. Timers, pool jobs and wakers hold the id
 * rather than the frame, and resume ignores an id whose task is gone.
 */
#include "ui/detail.h"

#include <cstdio>
#include <exception>

namespace ui {

void Task::promise_type::unhandled_exception() noexcept { detail::report_failure("a task"); }

namespace detail {

void report_failure(const char* what) {
    std::fprintf(stderr, "ui: %s failed: %s\n", what, exception_text().c_str());
}

// Call it only while an exception is being handled: a bare throw without one terminates the
// process.
std::string exception_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "it threw something that is not an exception";
    }
}

void adopt(Task task, std::shared_ptr<void> maker) {
    Current c = current();
    if (!c.rt) misuse("a task was started outside the UI thread's runtime");
    Runtime& rt = *c.rt;
    Instance* owner = c.instance && c.instance->mount ? c.instance : rt.root_instance.get();
    uint64_t id = rt.next_task++;
    task.handle.promise().id = id;
    task.handle.promise().rt = &rt;
    TaskRec rec;
    // Emptied so that Task's destructor doesn't destroy the frame the record now owns.
    rec.handle = std::exchange(task.handle, {});
    rec.maker = std::move(maker);
    rec.owner = owner;
    rt.tasks.emplace(id, std::move(rec));
    owner->tasks.push_back(id);
    rt.ready.push_back(id);
}

static void finish(Runtime& rt, uint64_t id) {
    auto it = rt.tasks.find(id);
    if (it == rt.tasks.end()) return;
    // Taken out of the map first, so destructors in the frame that reach rt.tasks no longer find
    // this task.
    TaskRec rec = std::move(it->second);
    rt.tasks.erase(it);
    if (!rec.cancelled) std::erase(rec.owner->tasks, id);
    rec.handle.destroy();  // before the maker whose captures the frame may use
}

void cancel_task(Runtime& rt, uint64_t id) {
    auto it = rt.tasks.find(id);
    if (it == rt.tasks.end()) return;
    // A running task can't have its frame destroyed under it; resume finishes it once it suspends.
    it->second.cancelled = true;
    if (!it->second.running) finish(rt, id);
}

void resume(Runtime& rt, uint64_t id) {
    auto it = rt.tasks.find(id);
    if (it == rt.tasks.end() || it->second.handle.done()) return;
    TaskRec& rec = it->second;  // stays put: the map keeps references through rehashing
    rec.running = true;
    {
        Enter scope(Current{&rt, rec.owner, 0, 0, false});
        rec.handle.resume();
    }
    rec.running = false;
    if (rec.cancelled || rec.handle.done()) finish(rt, id);
}

void wait_until(const Task::promise_type& p, Instant deadline) { p.rt->timers.emplace(deadline, p.id); }

void run_blocking(const Task::promise_type& p, std::move_only_function<void()> job) {
    Runtime& rt = *p.rt;
    {
        std::lock_guard lock(rt.inbox->m);
        ++rt.inbox->jobs;
    }
    std::weak_ptr<Inbox> inbox = rt.inbox;
    Runtime* at = &rt;
    uint64_t id = p.id;
    rt.pool->submit([job = std::move(job), inbox, at, id]() mutable {
        job();
        // The ready queue is touched by the posted function, not on the pool thread. Passing true
        // also takes back the job counted above.
        if (auto in = inbox.lock()) in->post([at, id] { at->ready.push_back(id); }, true);
    });
}

Waker waker_for(const Task::promise_type& p) { return Waker{p.rt->inbox, p.rt, p.id}; }

void wake(const Waker& w) {
    if (auto in = w.inbox.lock()) {
        Runtime* at = w.rt;
        uint64_t id = w.task;
        in->post([at, id] { at->ready.push_back(id); });
    }
}

}  // namespace detail
}  // namespace ui
