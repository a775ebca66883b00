/*
 * Plays a computed pointer path into a journal on a simulated clock, 240 ticks for each second
 * asked for. Samples and clicks gather in one Raw, handed over and written out every half second
 * and once more at the end for the remainder. Nothing is random or read from the real clock, so
 * equal lengths give equal input.
 */
#include "capture/testing/long_journal.h"

#include <cmath>

#include "capture/pointer_journal.h"

namespace quillora_capture::testing {

std::optional<LongJournal> write_long_journal(const std::filesystem::path& folder, double seconds) {
    using namespace std::chrono_literals;
    LongJournal made;
    made.start = pointer::Instant{} + 100000s;
    auto journal = pointer_journal::open(folder, made.rect, false);
    if (!journal) return std::nullopt;
    pointer_journal::video_start(*journal, made.start);
    pointer::Raw raw;
    const auto tick = std::chrono::nanoseconds(4'166'667);
    const long long ticks = static_cast<long long>(seconds * 240);
    auto last_write = made.start;
    for (long long i = 0; i < ticks; ++i) {
        const pointer::Instant t = made.start + i * tick;
        // Ticks 7200 to 7439 are the first rest; ticks 0 to 239 are excluded, so a sample exists
        // before any rest repeats the last one.
        if (i % (240 * 30) < 240 && i >= 240 * 30) {
            // Resting: one more sample where it stands, at the last tick before it moves on.
            if (i % (240 * 30) == 239) raw.samples.push_back({t, raw.samples.back().x, raw.samples.back().y});
        } else {
            // Whole points, as X11 tells them; an unmoved tick adds nothing, as with the sampler.
            const double u = static_cast<double>(i) / 240;
            // x stays within 60 to 1860 and y within 40 to 1040, inside the default rect.
            const double x = std::round(960 + 900 * std::sin(u * 1.3)), y = std::round(540 + 500 * std::cos(u * 0.7));
            if (raw.samples.empty() || raw.samples.back().x != x || raw.samples.back().y != y)
                raw.samples.push_back({t, x, y});
        }
        // Left at tick 100, right at 580, left at 1060, each where the last sample stands.
        if (i % 480 == 100)
            raw.clicks.push_back({t, raw.samples.back().x, raw.samples.back().y,
                                  i % 960 == 100 ? quillora_core::events::Button::Left : quillora_core::events::Button::Right});
        if (t - last_write >= 500ms) {
            pointer_journal::hand_over(*journal, raw);
            pointer_journal::write_out(*journal);
            last_write = t;
        }
    }
    pointer_journal::hand_over(*journal, raw);
    pointer_journal::write_out(*journal);
    made.samples = raw.samples.size();
    made.clicks = raw.clicks.size();
    return made;
}

}  // namespace quillora_capture::testing
