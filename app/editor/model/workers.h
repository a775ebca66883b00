#pragma once
// Work split over the processors this process may use, for the preview track's frames.
#include <cstddef>
#include <functional>

namespace quillora::editor::workers {

// Runs `piece(i)` for every i below `count`, on up to `threads` threads (this one included),
// and returns when all have run. Pieces are taken in order as threads become free.
void for_each(size_t count, unsigned threads, const std::function<void(size_t)>& piece);

}  // namespace quillora::editor::workers
