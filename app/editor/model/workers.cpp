/*
 * Hands out indices from one shared atomic counter to the helper threads and the caller, so a free
 * thread takes the next piece.
 */
#include "app/editor/model/workers.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace quillora::editor::workers {

void for_each(size_t count, unsigned threads, const std::function<void(size_t)>& piece) {
    std::atomic<size_t> next{0};
    auto run = [&] {
        for (size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) piece(i);
    };
    const size_t extra = std::min<size_t>(threads > 0 ? threads - 1 : 0, count > 0 ? count - 1 : 0);
    // Declared after `next` and `run`, so it is destroyed first, and each `jthread` joins before
    // they go.
    std::vector<std::jthread> helpers;
    helpers.reserve(extra);
    for (size_t k = 0; k < extra; ++k) helpers.emplace_back(run);
    run();
}

}  // namespace quillora::editor::workers
