#pragma once
// Where the UI thread is: which runtime, which component's render or handler, and which
// render, effect or memo is reading signals (and so subscribes to them).
#include <cstdint>
#include <memory>

namespace ui::detail {

struct Runtime;
struct Instance;

struct Current {
    Runtime* rt = nullptr;
    Instance* instance = nullptr;  // owner of hooks, spawned tasks and evaluations
    uint64_t observer = 0;         // 0: reads subscribe nothing
    uint64_t epoch = 0;
    bool rendering = false;        // hooks may be called
};

Current& current();

struct Enter {
    explicit Enter(Current next) : saved(current()) { current() = next; }
    ~Enter() { current() = saved; }
    Enter(const Enter&) = delete;
    Enter& operator=(const Enter&) = delete;
    Current saved;
};

// Runs what follows in a component's scope (or the runtime's root when it is gone), reading
// without subscribing.
struct ScopeGuard {
    explicit ScopeGuard(const std::weak_ptr<Instance>& scope);
    Enter enter;
};

std::weak_ptr<Instance> current_scope();

// A fault of the program using the runtime (a hook outside a render, hooks in another order):
// it is reported and the process ends, as no screen can go on sensibly.
[[noreturn]] void misuse(const char* what);

}  // namespace ui::detail
