/*
 * Composes frames on several threads and writes them to the encoder from one more, around a ring
 * of slots guarded by one mutex and one condition variable. A frame's number modulo the slot count
 * picks its slot, which goes from Free to Queued to Composed and back. Composers may finish out of
 * order, while the writer waits for the next number in turn. Drawing and writing happen without
 * the lock. The caller runs start, then next_free and queue for each frame, and finish last.
 */
#include "export/pump/pump_stages.h"

#include <algorithm>
#include <chrono>

#include "export/pump/encode_yuv.h"
#include "export/pump/pump_pipe.h"
#include "render/masks.h"

namespace quillora_export::pump_stages {

namespace {

Slot& slot_of(Stages& s, uint64_t frame) { return s.slots[frame % s.slots.size()]; }

bool cancelled(const Stages& s) { return s.cancel && s.cancel->load(std::memory_order_relaxed); }

// Waits until `ready` holds, the stages stop or the cancel flag is raised; answers `ready`'s last
// word.
template <class Ready>
bool wait_unless_cancelled(Stages& s, std::unique_lock<std::mutex>& lock, Ready ready) {
    // `ready` is tested before the flag, so a condition that already holds wins over a cancel;
    // otherwise a cancel is noticed within about 20 ms.
    while (!s.changed.wait_for(lock, std::chrono::milliseconds(20), ready))
        if (cancelled(s)) return false;
    return true;
}

void fail_with(Stages& s, Error e) {
    // The caller holds the mutex. Only the first failure is kept, and the notify wakes the other
    // threads so that they see `stopped`.
    if (!s.error) s.error = std::move(e);
    s.stopped = true;
    s.changed.notify_all();
}

// Everything one frame needs that depends on no other frame, and the fade that needs only the
// frozen frame.
std::optional<Error> prepare_and_draw(Stages& s, Slot& slot) {
    const Pumping& p = s.pumping;
    if (p.decoded == Layout::Yuv420p)
        yuv420p_to_rgba(slot.raw, p.decode_width, p.decode_height, p.matrix, slot.source);
    // Painting comes before the fade, so the mix takes in this frame's painted pixels.
    auto painted = quillora_render::masks::paint(slot.source, p.decode_width, p.decode_height,
                                                 s.scene->project.masks, slot.t);
    if (!painted) return context("Painting the hidden areas", failed(painted.error()));
    if (slot.fade_weight > 0) crossfade(slot.source, s.fade_from, slot.fade_weight);
    const auto& c = *s.compositor;
    const quillora_render::PixmapView source{slot.source, p.decode_width, p.decode_height};
    c.draw(s.scene->frame(c.width, c.height, slot.t), source, slot.out);
    if (p.encoded == Layout::Yuv420p) {
        slot.yuv.resize(yuv420p_bytes(c.width, c.height));
        rgba_to_yuv420p(slot.out.rgba, c.width, c.height, slot.yuv);
    }
    return std::nullopt;
}

void compose_loop(Stages& s) {
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.changed.wait(lock, [&] { return s.stopped || s.composing < s.queued || s.ending; });
        // `ending` alone doesn't send a composer away while queued frames are left to take, so a
        // plain finish drains the ring.
        if (s.stopped || s.composing >= s.queued) return;
        // Counting up under the lock gives each frame to one composer. The slot can then be used
        // unlocked, because the writer waits for Composed and the reading thread for Free.
        Slot& slot = slot_of(s, s.composing++);
        lock.unlock();
        auto failure = prepare_and_draw(s, slot);
        lock.lock();
        if (failure) return fail_with(s, std::move(*failure));
        slot.state = Slot::State::Composed;
        s.changed.notify_all();
    }
}

void write_loop(Stages& s) {
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.changed.wait(lock, [&] {
            return s.stopped || (s.written < s.queued && slot_of(s, s.written).state == Slot::State::Composed) ||
                   (s.ending && s.written == s.queued);
        });
        if (s.stopped || s.written == s.queued) return;
        Slot& slot = slot_of(s, s.written);
        lock.unlock();
        auto sent = pump_pipe::write_whole(s.encoder_input,
                                           s.pumping.encoded == Layout::Yuv420p ? slot.yuv : slot.out.rgba);
        lock.lock();
        if (!sent)
            return fail_with(s, Error{ErrorKind::EncoderStopped, {"Writing to the encoder", sent.error().text}});
        slot.state = Slot::State::Free;
        // With 4 slots, writing frame 5 frees slot 1, which frame 9 uses next.
        ++s.written;
        s.progress->done.store(s.pumping.done_before + s.written, std::memory_order_relaxed);
        s.changed.notify_all();
    }
}

}  // namespace

void start(Stages& s, unsigned composers, size_t slots) {
    const size_t w = s.pumping.decode_width, h = s.pumping.decode_height;
    // The slots are sized before any thread starts, since threads hold references into the vector.
    // At least one slot is needed for the modulo, and one composer for frames to move on.
    s.slots.resize(slots);
    for (auto& slot : s.slots) {
        slot.source.assign(w * h * 4, 0);
        if (s.pumping.decoded == Layout::Yuv420p) slot.raw.assign(yuv420p_bytes(uint32_t(w), uint32_t(h)), 0);
    }
    for (unsigned i = 0; i < composers; ++i) s.threads.emplace_back(compose_loop, std::ref(s));
    s.threads.emplace_back(write_loop, std::ref(s));
}

Slot* next_free(Stages& s) {
    std::unique_lock lock(s.mutex);
    Slot& slot = slot_of(s, s.queued);
    if (!wait_unless_cancelled(s, lock, [&] { return s.stopped || slot.state == Slot::State::Free; })) return nullptr;
    return s.stopped ? nullptr : &slot;
}

void queue(Stages& s) {
    std::lock_guard lock(s.mutex);
    slot_of(s, s.queued).state = Slot::State::Queued;
    ++s.queued;
    s.changed.notify_all();
}

bool settle(Stages& s) {
    std::unique_lock lock(s.mutex);
    const bool settled = wait_unless_cancelled(s, lock, [&] {
        // A slot being drawn is still Queued, so this covers frames already taken by a composer.
        return s.stopped || std::none_of(s.slots.begin(), s.slots.end(),
                                         [](const Slot& slot) { return slot.state == Slot::State::Queued; });
    });
    return settled && !s.stopped;
}

std::optional<Error> finish(Stages& s, bool abandon) {
    {
        std::lock_guard lock(s.mutex);
        s.ending = true;
        // A writer blocked on a full pipe sees this only once its write returns, so the join lasts
        // until then.
        if (abandon) s.stopped = true;
        s.changed.notify_all();
    }
    for (auto& t : s.threads) t.join();
    s.threads.clear();
    return s.error;
}

}  // namespace quillora_export::pump_stages
