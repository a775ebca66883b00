#include "export/pump/pump.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "export/pump/pump_cores.h"
#include "export/pump/pump_pipe.h"
#include "export/pump/pump_stages.h"

namespace quillora_export {

namespace {

// Large pipes let the decoder run a whole frame ahead and cut the number of wake-ups per frame.
constexpr size_t pipe_bytes = size_t{1} << 20;

// What the slots may hold at most, so a large recording doesn't multiply into gigabytes.
constexpr size_t slot_budget = size_t{224} << 20;

unsigned composers_for(const Pumping& p, uint32_t width, uint32_t height) {
    if (p.composers > 0) return p.composers;
    // The encoder and the decoder want cores too; past four composers the writer is the limit.
    unsigned n = std::clamp(pump_cores::usable() / 2, 1u, 4u);
    const size_t source = size_t(p.decode_width) * p.decode_height;
    const size_t output = size_t(width) * height;
    const size_t slot = source * 4 + (p.decoded == Layout::Yuv420p ? source * 3 / 2 : 0) + output * 4 +
                        (p.encoded == Layout::Yuv420p ? output * 3 / 2 : 0);
    // One slot filling and one being written besides the composers' own.
    while (n > 1 && (n + 2) * slot > slot_budget) --n;
    return n;
}

struct Closer {
    base::process::Child& decoder;
    base::process::Child& encoder;
    ~Closer() {
        base::process::close_output(decoder);
        base::process::close_input(encoder);
    }
};

}  // namespace

uint32_t fade_weight(uint32_t length, uint32_t remaining) {
    float a = std::min(float(length + 1 - remaining) / float(length + 1), 1.0f);
    return static_cast<uint32_t>(a * 256.0f);
}

void crossfade(std::span<uint8_t> current, std::span<const uint8_t> from, uint32_t weight) {
    const size_t n = std::min(current.size(), from.size());
    const uint16_t w = static_cast<uint16_t>(weight), keep = static_cast<uint16_t>(256 - weight);
    uint8_t* cur = current.data();
    const uint8_t* old = from.data();
    for (size_t i = 0; i < n; ++i) cur[i] = static_cast<uint8_t>((old[i] * keep + cur[i] * w) >> 8);
}

Result<void> pump(base::process::Child& decoder, base::process::Child& encoder, const quillora_render::Scene& scene,
                  const quillora_core::blanks::Timeline& timeline, const quillora_render::compose::Compositor& compositor,
                  const Pumping& p, Progress& progress, const std::atomic<bool>& cancel) {
    Closer closer{decoder, encoder};
    const int in = base::process::output_descriptor(decoder);
    const int out = base::process::input_descriptor(encoder);
    if (in < 0) return std::unexpected(failed("decoder output"));
    if (out < 0) return std::unexpected(failed("encoder input"));
    if (compositor.width == 0 || compositor.height == 0) return std::unexpected(failed("frame size"));
    const size_t frame_bytes = size_t(p.decode_width) * p.decode_height * 4;
    if (frame_bytes == 0) return std::unexpected(failed("source frame"));
    pump_pipe::widen(in, pipe_bytes);
    pump_pipe::widen(out, pipe_bytes);

    const bool fading = p.fade_frames > 0 && timeline.ranges.size() >= 2;
    uint32_t fade_left = 0;

    pump_stages::Stages stages;
    stages.scene = &scene;
    stages.compositor = &compositor;
    stages.pumping = p;
    stages.encoder_input = out;
    stages.progress = &progress;
    stages.cancel = &cancel;
    stages.fade_from.assign(fading ? frame_bytes : 0, 0);
    const unsigned composers = composers_for(p, compositor.width, compositor.height);
    // One slot filling, one per composer, one being written.
    pump_stages::start(stages, composers, composers + 2);
    auto stop = [&](Error e) -> Result<void> {
        auto first = pump_stages::finish(stages, true);
        return std::unexpected(first ? *first : std::move(e));
    };
    // The children end first, so a stage blocked on a pipe to them returns at once instead of
    // once a slow encoder has taken its frame; the failures that follow from that are moot.
    auto cancel_now = [&]() -> Result<void> {
        base::process::kill(encoder);
        base::process::kill(decoder);
        (void)pump_stages::finish(stages, true);
        return std::unexpected(cancelled());
    };
    auto asked_to_stop = [&] { return cancel.load(std::memory_order_relaxed); };

    if (asked_to_stop()) return cancel_now();
    uint64_t index = 0, kept = 0;
    const pump_stages::Slot* last = nullptr;
    for (;;) {
        pump_stages::Slot* slot = pump_stages::next_free(stages);
        if (!slot && asked_to_stop()) return cancel_now();
        if (!slot) break;  // a thread failed; finish() answers its error
        std::span<uint8_t> frame(p.decoded == Layout::Yuv420p ? slot->raw : slot->source);
        double t = 0;
        bool first = true, first_shown = false, ended = false;
        for (;;) {
            if (!first && asked_to_stop()) return cancel_now();
            auto got = pump_pipe::read_whole(in, frame);
            if (!got) return stop(failed(got.error()));
            if (!*got) {
                ended = true;
                break;
            }
            t = double(index) / p.decode_rate;
            ++index;
            const bool shown = timeline.shows(t);
            if (first) first_shown = shown;
            first = false;
            if (shown) break;
        }
        if (ended) break;

        slot->fade_weight = 0;
        if (fading) {
            if (kept > 0 && !first_shown) {
                // The frame before the cut must be final, and no earlier fade may still read
                // the frozen frame, before it is replaced.
                if (!pump_stages::settle(stages)) {
                    if (asked_to_stop()) return cancel_now();
                    break;
                }
                std::memcpy(stages.fade_from.data(), last->source.data(), frame_bytes);
                fade_left = p.fade_frames;
            }
            if (fade_left > 0) {
                slot->fade_weight = fade_weight(p.fade_frames, fade_left);
                --fade_left;
            }
        }
        slot->t = t;
        last = slot;
        ++kept;
        pump_stages::queue(stages);
        if (asked_to_stop()) return cancel_now();
    }
    if (auto first = pump_stages::finish(stages, false)) return std::unexpected(*first);
    if (stages.written == 0) return std::unexpected(failed(no_frames));
    return {};
}

}  // namespace quillora_export
