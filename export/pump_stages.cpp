/*
 * Draws queued frames on several threads and writes them to the encoder from one more, passing
 * them through a ring of slots under one mutex. The reading thread gets a slot from next_free,
 * fills it and calls queue; a composer draws it unlocked, and the writer sends it when its number
 * comes up, then frees it. A failed write or an abandoning finish sets `stopped`, which ends the
 * loops.
 */
#include "export/pump_stages.h"

#include "export/pump_pipe.h"

namespace quillora_export::pump_stages {

namespace {

Slot& slot_of(Stages& s, uint64_t frame) { return s.slots[frame % s.slots.size()]; }

void compose_loop(Stages& s) {
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.changed.wait(lock, [&] { return s.stopped || s.composing < s.queued || s.ending; });
        // Frames queued before `ending` are still drawn; `stopped` drops them.
        if (s.stopped || s.composing >= s.queued) return;
        Slot& slot = slot_of(s, s.composing++);
        lock.unlock();
        const auto& c = *s.compositor;
        const quillora_render::PixmapView source{slot.source, s.decode_width, s.decode_height};
        c.draw(s.scene->frame(c.width, c.height, slot.t), source, slot.out);
        lock.lock();
        slot.state = Slot::State::Composed;
        s.changed.notify_all();
    }
}

void write_loop(Stages& s) {
    std::unique_lock lock(s.mutex);
    for (;;) {
        // Frame 6 may be Composed while 5 is still being drawn, so the writer checks the state of
        // the next frame in order.
        s.changed.wait(lock, [&] {
            return s.stopped || (s.written < s.queued && slot_of(s, s.written).state == Slot::State::Composed) ||
                   (s.ending && s.written == s.queued);
        });
        if (s.stopped || s.written == s.queued) return;
        Slot& slot = slot_of(s, s.written);
        lock.unlock();
        auto sent = pump_pipe::write_whole(s.encoder_input, slot.out.rgba);
        lock.lock();
        if (!sent) {
            s.error = failed("Writing to the encoder: " + sent.error().text);
            s.stopped = true;
            s.changed.notify_all();
            return;
        }
        slot.state = Slot::State::Free;
        ++s.written;
        // Frames counted earlier are added in: 100 before and 5 written show 105.
        s.progress->done.store(s.done_before + s.written, std::memory_order_relaxed);
        s.changed.notify_all();
    }
}

}  // namespace

void start(Stages& s, unsigned composers, size_t slots) {
    s.slots.resize(slots);
    for (auto& slot : s.slots) slot.source.assign(size_t(s.decode_width) * s.decode_height * 4, 0);
    for (unsigned i = 0; i < composers; ++i) s.threads.emplace_back(compose_loop, std::ref(s));
    s.threads.emplace_back(write_loop, std::ref(s));
}

Slot* next_free(Stages& s) {
    std::unique_lock lock(s.mutex);
    Slot& slot = slot_of(s, s.queued);
    // A full ring holds the reader back: with 8 slots, frame 8 waits until frame 0 is written.
    s.changed.wait(lock, [&] { return s.stopped || slot.state == Slot::State::Free; });
    return s.stopped ? nullptr : &slot;
}

void queue(Stages& s) {
    std::lock_guard lock(s.mutex);
    slot_of(s, s.queued).state = Slot::State::Queued;
    ++s.queued;
    s.changed.notify_all();
}

std::optional<Error> finish(Stages& s, bool abandon) {
    {
        std::lock_guard lock(s.mutex);
        s.ending = true;
        if (abandon) s.stopped = true;
        s.changed.notify_all();
    }
    // The mutex is released by now, because the threads need it to see the flags and leave.
    for (auto& t : s.threads) t.join();
    s.threads.clear();
    return s.error;
}

}  // namespace quillora_export::pump_stages
