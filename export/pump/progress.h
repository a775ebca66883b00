#pragma once
// The progress of one running export, shared between the export thread and whoever shows it.
// Relaxed atomics: the reader only displays the numbers.
#include <atomic>
#include <cstdint>

namespace quillora_export {

struct Progress {
    // Frames written to the encoder; while ffmpeg is being downloaded, thousandths of it.
    std::atomic<uint64_t> done{0};
    // Frames expected in all; 1000 while ffmpeg is being downloaded; 0 until the export sets it.
    std::atomic<uint64_t> total{0};
    std::atomic<bool> downloading{false};

    // done / total in single precision, at most 1; 0 while the total is 0.
    float fraction() const;
};

}  // namespace quillora_export
