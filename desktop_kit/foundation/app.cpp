/*
 * Holds one application record for the whole process, filled once by init() and read without a
 * lock through app().
 */
#include "desktop_kit/foundation/app.h"

#include <atomic>
#include <mutex>
#include <optional>

namespace desktop_kit::app {

namespace {
std::once_flag once;
std::optional<App> stored;
std::atomic<const App*> current{nullptr};
}  // namespace

void init(App a) {
    std::call_once(once, [&] {
        stored = std::move(a);
        // Published only after the record is complete, so a thread that sees the pointer also sees
        // its contents.
        current.store(&*stored, std::memory_order_release);
    });
}

const App* app() { return current.load(std::memory_order_acquire); }

}  // namespace desktop_kit::app
