#pragma once
// The runtime as a backend drives it: start it with a root component and a host, hand it the
// page's events and script messages, and let it run whenever it was woken or a timer is due.
// Everything here runs on the UI thread, except `post`.
#include "ui/node.h"
#include "ui/patch.h"
#include "ui/scheme.h"
#include "ui/task.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

namespace detail {
struct Runtime;
struct Inbox;
}
using Runtime = detail::Runtime;

struct Host {
    std::function<void(const std::vector<Patch>&)> apply;
    // Runs `script` in the page. With `messages`, the script runs with a function send(value)
    // in scope whose values come back, as JSON, through deliver(eval) in the order sent, until
    // the page reports the evaluation failed or closed.
    std::function<void(uint64_t eval, const std::string& script, bool messages)> evaluate;
    std::function<void()> wake;   // from any thread: call run_ready soon
    std::function<Instant()> now;  // the clock; the steady clock when empty
    // Puts a text on the system clipboard; false when it couldn't. Empty: there is none.
    std::function<bool(const std::string&)> copy_text;
};

// Mounts `root` into node 0 of the page and renders it.
std::shared_ptr<Runtime> start(Host host, Node root);

// Runs the handlers of `event.type` from the target element up, then renders.
void dispatch(Runtime& rt, Event event);

// Runs posted work, tasks whose timer is due and tasks that are ready, then renders; repeats
// until nothing is left to do now.
void run_ready(Runtime& rt);
std::optional<Instant> next_deadline(const Runtime& rt);
// Blocking jobs still running plus posted work not yet run.
size_t pending_work(const Runtime& rt);
// Tasks alive (started and neither finished nor cancelled).
size_t task_count(const Runtime& rt);
// The longest the runtime's own work (posted work, tasks, renders, effects, a page event's
// handlers) held the UI thread in one go since the last call, which starts it again from zero:
// what a benchmark sets against the window loop's longest stretch.
std::chrono::nanoseconds take_longest_run(Runtime& rt);
// Waits up to `limit` for something to be posted.
void wait_for_post(Runtime& rt, std::chrono::milliseconds limit);

// A message from an evaluated script (a JSON text), its failure, or its end.
void deliver(Runtime& rt, uint64_t eval, std::string json);
void eval_failed(Runtime& rt, uint64_t eval, std::string error);
void eval_closed(Runtime& rt, uint64_t eval);

const std::shared_ptr<SchemeRoutes>& routes(const Runtime& rt);

// Hands a function to the UI thread from any thread. It runs in the runtime's root scope;
// false when the UI is gone.
struct Poster {
    std::weak_ptr<detail::Inbox> inbox;
    bool post(std::function<void()> fn) const;
};
// The poster of the current runtime (call on the UI thread, then hand it to the thread).
Poster poster();

}  // namespace ui
