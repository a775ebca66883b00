/*
 * Runs a UI runtime for its host: start mounts the root, while dispatch and run_ready enter the
 * runtime, do their work and flush it. Other threads hand work over through the inbox, whose mutex
 * guards its items and job count, and run_ready executes it on its caller's thread. Script
 * evaluations are tied to their channels by id in rt.evals. Functions that take no runtime look it
 * up in the thread's Current.
 */
#include "ui/detail.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

// The allocator (jemalloc, see CMakeLists.txt) hands freed pages back to the system on a thread
// of its own, not in the middle of a render that drops a long list.
extern "C" {
const char* malloc_conf = "background_thread:true";
}

namespace ui {

namespace detail {

Current& current() {
    static thread_local Current c;
    return c;
}

void misuse(const char* what) {
    std::fprintf(stderr, "ui: %s\n", what);
    std::abort();
}

Current enter_runtime(Runtime& rt) { return Current{&rt, rt.root_instance.get(), 0, 0, false}; }

// Picks the given instance while it is alive and mounted, and otherwise the root instance of the
// runtime current on this thread. With no current runtime both pointers are null.
static Current scoped(const std::weak_ptr<Instance>& scope) {
    if (auto in = scope.lock(); in && in->mount) return Current{in->rt, in.get(), 0, 0, false};
    Runtime* rt = current().rt;
    return Current{rt, rt ? rt->root_instance.get() : nullptr, 0, 0, false};
}

ScopeGuard::ScopeGuard(const std::weak_ptr<Instance>& scope) : enter(scoped(scope)) {}

std::weak_ptr<Instance> current_scope() {
    Instance* in = current().instance;
    return in ? in->self : std::weak_ptr<Instance>();
}

Instant clock_now(const Runtime& rt) { return rt.host.now ? rt.host.now() : Clock::now(); }

void Inbox::post(std::function<void()> fn, bool job_done) {
    {
        std::lock_guard lock(m);
        items.push_back(std::move(fn));
        // Lowered under the same lock as the push, so pending_work sees no gap: a running job
        // counts 1 + 0, its posted answer 0 + 1.
        if (job_done) --jobs;
    }
    cv.notify_all();
    if (wake) wake();
}

void Pool::submit(std::move_only_function<void()> job) {
    std::lock_guard lock(m);
    jobs.push_back(std::move(job));
    // The size includes the new job, and idle still counts workers that were notified but haven't
    // woken. With one idle worker and one job already waiting, 1 >= 2 fails and a thread is added,
    // so no job waits for a running one to end.
    if (idle >= jobs.size()) {
        cv.notify_one();
        return;
    }
    threads.emplace_back([this] {
        std::unique_lock lock(m);
        for (;;) {
            ++idle;
            cv.wait(lock, [this] { return stopping || !jobs.empty(); });
            --idle;
            // Even when stopping, a worker leaves only once the queue is empty, so jobs already
            // submitted still run before the destructor's join returns.
            if (jobs.empty()) return;
            auto next = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            // Runs unlocked so that submit and other workers can go on. It must not throw: an
            // exception leaving a thread's function ends the process.
            next();
            lock.lock();
        }
    });
}

Pool::~Pool() {
    {
        std::lock_guard lock(m);
        stopping = true;
    }
    cv.notify_all();
    for (auto& t : threads) t.join();
}

Runtime::~Runtime() {
    // Entered first, so code run by the teardown finds this runtime current. Frames are destroyed
    // before tasks.clear() drops the makers whose captures they may use.
    Enter scope(enter_runtime(*this));
    for (auto& [id, task] : tasks) task.handle.destroy();
    tasks.clear();
    unmount_all(*this);
    pool.reset();  // running jobs finish first; their answers are dropped
}

}  // namespace detail

std::shared_ptr<Runtime> start(Host host, Node root) {
    auto rt = std::make_shared<Runtime>();
    rt->host = std::move(host);
    rt->inbox->wake = rt->host.wake;
    rt->root_instance = std::make_shared<detail::Instance>();
    rt->root_instance->rt = rt.get();
    rt->root_instance->mount = &rt->root;
    rt->root_instance->self = rt->root_instance;
    rt->root_instance->renders = 1;
    // Has to follow the creation of root_instance, which enter_runtime reads.
    detail::Enter scope(detail::enter_runtime(*rt));
    detail::mount_root(*rt, std::move(root));
    detail::flush(*rt);
    return rt;
}

namespace {

// Keeps the longer of the stored time and this one: runs of 3 ms and 8 ms leave 8 ms. Declared
// first by its users, it is destroyed last and so includes the flush.
struct Timed {
    Runtime& rt;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    ~Timed() { rt.longest_run = std::max<std::chrono::nanoseconds>(rt.longest_run, std::chrono::steady_clock::now() - start); }
};

}  // namespace

void dispatch(Runtime& rt, Event event) {
    Timed timed{rt};
    detail::Enter scope(detail::enter_runtime(rt));
    detail::dispatch_event(rt, event);
    detail::flush(rt);
}

std::chrono::nanoseconds take_longest_run(Runtime& rt) { return std::exchange(rt.longest_run, {}); }

void run_ready(Runtime& rt) {
    Timed timed{rt};
    detail::Enter scope(detail::enter_runtime(rt));
    for (;;) {
        std::deque<std::function<void()>> posted;
        {
            std::lock_guard lock(rt.inbox->m);
            // Swapped out so that the functions run without the lock and may post again, which the
            // next round picks up.
            posted.swap(rt.inbox->items);
        }
        for (auto& fn : posted) detail::guarded("posted work", fn);
        Instant now = detail::clock_now(rt);
        while (!rt.timers.empty() && rt.timers.begin()->first <= now) {
            rt.ready.push_back(rt.timers.begin()->second);
            rt.timers.erase(rt.timers.begin());
        }
        // Read before the queue is drained. A round that did something is followed by another,
        // since its tasks may have posted, set a timer or readied another task.
        bool ran = !posted.empty() || !rt.ready.empty();
        while (!rt.ready.empty()) {
            uint64_t id = rt.ready.front();
            rt.ready.pop_front();
            detail::resume(rt, id);
        }
        detail::flush(rt);
        if (!ran && rt.ready.empty()) {
            // Another thread may have posted since the swap, so the inbox is checked once more
            // before leaving.
            std::lock_guard lock(rt.inbox->m);
            if (rt.inbox->items.empty()) break;
        }
    }
}

std::optional<Instant> next_deadline(const Runtime& rt) {
    if (rt.timers.empty()) return std::nullopt;
    return rt.timers.begin()->first;
}

size_t pending_work(const Runtime& rt) {
    std::lock_guard lock(rt.inbox->m);
    return rt.inbox->jobs + rt.inbox->items.size();
}

size_t task_count(const Runtime& rt) { return rt.tasks.size(); }

void wait_for_post(Runtime& rt, std::chrono::milliseconds limit) {
    std::unique_lock lock(rt.inbox->m);
    rt.inbox->cv.wait_for(lock, limit, [&] { return !rt.inbox->items.empty(); });
}

namespace {
// A message leaves the entry in place; nullopt closes the channel and removes it. Ids that aren't
// in the map, such as those eval() uses, are ignored.
void to_eval(Runtime& rt, uint64_t eval, std::optional<base::Result<nlohmann::json>> message) {
    auto it = rt.evals.find(eval);
    if (it == rt.evals.end()) return;
    auto channel = it->second.lock();
    if (!channel) {
        rt.evals.erase(it);  // nobody listens any more
        return;
    }
    if (message) {
        channel->send(std::move(*message));
    } else {
        channel->close();
        rt.evals.erase(it);
    }
}
}  // namespace

void deliver(Runtime& rt, uint64_t eval, std::string json) {
    auto value = nlohmann::json::parse(json, nullptr, false);
    if (value.is_discarded())
        return to_eval(rt, eval, base::fail("The page script sent a value that isn't JSON."));
    to_eval(rt, eval, base::Result<nlohmann::json>(std::move(value)));
}

void eval_failed(Runtime& rt, uint64_t eval, std::string error) {
    to_eval(rt, eval, std::unexpected(base::Error{"The page script failed: " + error}));
    // The error goes first, then the end. If nobody listened, the first call already removed the
    // entry and this one does nothing.
    to_eval(rt, eval, std::nullopt);
}

void eval_closed(Runtime& rt, uint64_t eval) { to_eval(rt, eval, std::nullopt); }

const std::shared_ptr<SchemeRoutes>& routes(const Runtime& rt) { return rt.routes; }

bool Poster::post(std::function<void()> fn) const {
    auto in = inbox.lock();
    if (!in) return false;
    in->post(std::move(fn));
    return true;
}

static detail::Runtime& need_runtime(const char* what) {
    detail::Runtime* rt = detail::current().rt;
    if (!rt) detail::misuse(what);
    return *rt;
}

Poster poster() { return Poster{need_runtime("ui::poster() was called outside the UI thread's runtime").inbox}; }

Instant now() {
    detail::Runtime* rt = detail::current().rt;
    return rt ? detail::clock_now(*rt) : Clock::now();
}

void eval(std::string script) {
    auto& rt = need_runtime("ui::eval() was called outside the UI thread's runtime");
    uint64_t id = rt.next_eval++;
    if (rt.host.evaluate) rt.host.evaluate(id, script, false);
}

bool copy_text(const std::string& text) {
    auto& rt = need_runtime("ui::copy_text() was called outside the UI thread's runtime");
    return rt.host.copy_text && rt.host.copy_text(text);
}

Eval eval_channel(std::string script) {
    auto& rt = need_runtime("ui::eval_channel() was called outside the UI thread's runtime");
    Eval ev;
    ev.id = rt.next_eval++;
    // Registered before the script runs, so a host that answers from inside evaluate finds the
    // channel. The map's weak reference doesn't keep the channel alive.
    rt.evals.emplace(ev.id, ev.messages.weak());
    if (rt.host.evaluate)
        rt.host.evaluate(ev.id, script, true);
    else
        ev.messages.close();
    return ev;
}

void Mounted::focus() const {
    auto& rt = need_runtime("Mounted::focus() was called outside the UI thread's runtime");
    Patch p;
    p.op = Patch::Op::Focus;
    p.id = id;
    rt.patches.push_back(std::move(p));
}

}  // namespace ui
