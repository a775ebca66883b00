#pragma once
// The pump's back half: composer threads drawing queued frames side by side and one writer
// thread sending them to the encoder in order. The reading thread fills a slot, queues it and
// reuses it once it has been written.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "export/errors.h"
#include "export/progress.h"
#include "render/compose.h"
#include "render/scene.h"

namespace quillora_export::pump_stages {

struct Slot {
    std::vector<uint8_t> source;  // decode size, RGBA, painted and faded
    double t = 0;                 // its recording time
    quillora_render::Pixmap out;
    enum class State { Free, Queued, Composed } state = State::Free;
};

struct Stages {
    const quillora_render::Scene* scene = nullptr;
    const quillora_render::compose::Compositor* compositor = nullptr;
    uint32_t decode_width = 0, decode_height = 0;
    int encoder_input = -1;
    Progress* progress = nullptr;
    uint64_t done_before = 0;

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

// Allocates `slots` zero-filled source buffers of the decode size and starts the threads.
void start(Stages& stages, unsigned composers, size_t slots);
// The slot for the next frame, once the writer is done with it; none after a failure.
Slot* next_free(Stages& stages);
// Hands the slot filled last to the composers.
void queue(Stages& stages);
// Lets the threads finish what was queued (or drop it, with `abandon`) and joins them.
// Answers the writer's failure, if any.
std::optional<Error> finish(Stages& stages, bool abandon);

}  // namespace quillora_export::pump_stages
