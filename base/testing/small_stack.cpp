/*
 * Runs a function on a pthread with a chosen stack size, and makes the deeply nested text to try
 * readers with there.
 */
#include "base/testing/small_stack.h"

#include <pthread.h>

#include <stdexcept>

namespace test_support {

void on_small_stack(const std::function<void()>& work, size_t bytes) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, bytes);
    pthread_t thread;
    auto run = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    // The thread gets the address of `work`, not a copy; that holds because the join below
    // outlasts its use.
    const int started = pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work));
    pthread_attr_destroy(&attr);
    if (started != 0) throw std::runtime_error("on_small_stack: the thread could not be started");
    pthread_join(thread, nullptr);
}

std::string deep_brackets(size_t levels) { return std::string(levels, '['); }

}  // namespace test_support
