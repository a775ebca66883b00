#pragma once
// The runtime's inner records, shared by its own source files; screens never include this.
#include "ui/channel.h"
#include "ui/current.h"
#include "ui/node.h"
#include "ui/runtime.h"
#include "ui/script.h"
#include "ui/signal.h"

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <typeinfo>
#include <unordered_map>

namespace ui::detail {

// One mounted markup node; components and fragments have no page node of their own.
struct Mount {
    Node::Kind kind = Node::Kind::Empty;
    std::string key;
    std::shared_ptr<const Body> body;  // as last rendered
    Mount* dom_parent = nullptr;       // the element (or the root) whose page node holds ours
    Instance* owner = nullptr;         // the component whose render made this node
    NodeId id = 0;                     // Text, Element
    bool svg = false;
    std::vector<std::unique_ptr<Mount>> children;
    std::vector<NodeId> dom_children;  // Element: its children as the page has them
    std::shared_ptr<Instance> instance;  // Component
};

struct Slot {
    const std::type_info* type;
    std::shared_ptr<void> value;
};

struct Effect {
    std::function<void()> run;
    uint64_t observer = 0;
};

struct Instance {
    Runtime* rt = nullptr;
    Mount* mount = nullptr;
    Instance* parent = nullptr;
    int depth = 0;
    uint64_t observer = 0;
    uint64_t renders = 0;
    std::vector<Slot> slots;
    size_t next_slot = 0;
    std::vector<std::pair<const std::type_info*, std::shared_ptr<void>>> provided;
    std::vector<uint64_t> tasks;
    std::vector<std::function<void()>> drops;
    std::vector<std::unique_ptr<Effect>> effects;
    std::vector<uint64_t> memos;
    std::weak_ptr<Instance> self;
    bool dirty = false;
    bool cut_short = false;  // the last render threw before calling all its hooks
};

enum class ObserverKind : uint8_t { Render, Effect, Memo };
struct Observer {
    ObserverKind kind = ObserverKind::Render;
    Runtime* rt = nullptr;
    uint64_t epoch = 0;
    Instance* instance = nullptr;  // Render; the owner for Effect
    Effect* effect = nullptr;
    MemoCore* memo = nullptr;
};

struct TaskRec {
    std::coroutine_handle<> handle;
    std::shared_ptr<void> maker;  // the callable whose captures the coroutine refers to
    Instance* owner = nullptr;
    bool running = false;
    bool cancelled = false;
};

// Work handed to the UI thread from any thread.
struct Inbox {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> items;
    std::function<void()> wake;
    size_t jobs = 0;  // blocking jobs started and not yet posted back
    void post(std::function<void()> fn, bool job_done = false);
};

// Threads for blocking work; grows while every thread is busy.
struct Pool {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::move_only_function<void()>> jobs;
    std::vector<std::thread> threads;
    size_t idle = 0;
    bool stopping = false;
    void submit(std::move_only_function<void()> job);
    ~Pool();
};

struct Runtime : std::enable_shared_from_this<Runtime> {
    Host host;
    std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
    std::shared_ptr<Pool> pool = std::make_shared<Pool>();
    std::shared_ptr<SchemeRoutes> routes = std::make_shared<SchemeRoutes>();

    Mount root;                              // page node 0
    std::shared_ptr<Instance> root_instance;  // scope of work started outside any component
    std::unordered_map<NodeId, Mount*> nodes;
    NodeId next_node = 1;

    std::vector<uint64_t> dirty;             // render observers
    std::set<uint64_t> pending_effects;      // ordered by creation
    std::vector<uint64_t> dirty_memos;

    std::vector<Patch> patches;
    std::vector<NodeId> mounted;             // elements with a mounted handler, newly attached
    std::set<NodeId> reassert;               // controls the person changed

    std::unordered_map<uint64_t, TaskRec> tasks;
    std::deque<uint64_t> ready;
    std::multimap<Instant, uint64_t> timers;
    uint64_t next_task = 1;

    std::unordered_map<uint64_t, Channel<base::Result<nlohmann::json>>::Weak> evals;
    uint64_t next_eval = 1;

    std::chrono::nanoseconds longest_run{0};  // of run_ready or dispatch, on the real clock
    bool flushing = false;

    ~Runtime();
};

// Every render, effect and memo of the UI thread, whichever runtime (window) it belongs to, so
// a signal shared by two windows reaches the readers in both.
std::unordered_map<uint64_t, Observer>& observers();

Current enter_runtime(Runtime& rt);  // the root scope, no reader
Instant clock_now(const Runtime& rt);

// Runs code of the program using the runtime. An exception from it is reported and goes no
// further, so one faulty handler or render leaves the page and the runtime working.
void report_failure(const char* what);  // of the exception being handled

template <class F>
bool guarded(const char* what, F&& f) {
    try {
        f();
        return true;
    } catch (...) {
        report_failure(what);
        return false;
    }
}

// Rendering (render.cpp) and render passes (pass.cpp).
void mount_root(Runtime& rt, Node node);
void render_instance(Runtime& rt, Instance& in);
void sync(Runtime& rt, Mount& element);
void emit(Runtime& rt, Patch::Op op, NodeId id, std::string name = {}, std::string value = {}, bool flag = false);
void flush(Runtime& rt);
void unmount_all(Runtime& rt);
void dispatch_event(Runtime& rt, Event& event);
void invalidate(uint64_t observer, uint64_t epoch);
uint64_t add_observer(Observer o);

// Tasks (task.cpp).
void cancel_task(Runtime& rt, uint64_t id);
void resume(Runtime& rt, uint64_t id);

}  // namespace ui::detail
