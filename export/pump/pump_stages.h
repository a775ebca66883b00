#pragma once
// The pump's back half: composer threads preparing and drawing queued frames side by side, and
// one writer thread sending them to the encoder in order. The reading thread fills a slot,
// queues it and reuses it once it has been written.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "export/common/errors.h"
#include "export/pump/progress.h"
#include "export/pump/pump.h"

namespace quillora_export::pump_stages {

struct Slot {
    std::vector<uint8_t> raw;     // the decoder's planar bytes, when it sends planar frames
    std::vector<uint8_t> source;  // decode size, RGBA: painted and faded before drawing
    double t = 0;                 // its recording time
    uint32_t fade_weight = 0;     // of this frame over the frozen one; 0 for no fade
    quillora_render::Pixmap out;
    std::vector<uint8_t> yuv;     // `out` converted, when the encoder takes planar frames
    enum class State { Free, Queued, Composed } state = State::Free;
};

struct Stages {
    const quillora_render::Scene* scene = nullptr;
    const quillora_render::compose::Compositor* compositor = nullptr;
    Pumping pumping;
    int encoder_input = -1;
    Progress* progress = nullptr;
    // Raised from outside (a signal handler, another thread), which can't notify: the reading
    // thread's waits look at it now and then and give up.
    const std::atomic<bool>* cancel = nullptr;
    std::vector<uint8_t> fade_from;  // the frozen last frame before a cut

    std::vector<Slot> slots;
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t queued = 0;    // frames handed over so far
    uint64_t composing = 0; // next frame a composer takes
    uint64_t written = 0;   // frames the encoder has received
    bool ending = false;    // nothing more will be queued
    bool stopped = false;   // a failure: every thread leaves
    std::optional<Error> error;
    std::vector<std::thread> threads;
};

// Allocates the slots' buffers (zero-filled) and starts `composers` composers and the writer.
void start(Stages& stages, unsigned composers, size_t slots);
// The slot for the next frame, once the writer is done with it; none after a failure or a
// cancel.
Slot* next_free(Stages& stages);
// Hands the slot filled last to the composers.
void queue(Stages& stages);
// Waits until every queued frame is drawn, so its source is final and `fade_from` is unused;
// false after a failure or a cancel.
bool settle(Stages& stages);
// Lets the threads finish what was queued (or drop it, with `abandon`) and joins them.
// Answers the first failure of a thread, if any.
std::optional<Error> finish(Stages& stages, bool abandon);

}  // namespace quillora_export::pump_stages
