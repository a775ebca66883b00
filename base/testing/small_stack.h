#pragma once
// Readers of outside text must hold on the small stack of any worker thread, whatever the
// nesting of the text they are handed.
#include <cstddef>
#include <functional>
#include <string>

namespace test_support {

// Runs `work` on a new thread with a stack of `bytes` and waits for it to end.
void on_small_stack(const std::function<void()>& work, size_t bytes = 256 * 1024);

// `levels` opening brackets: a hostile document far under any size limit.
std::string deep_brackets(size_t levels = 1'000'000);

}  // namespace test_support
