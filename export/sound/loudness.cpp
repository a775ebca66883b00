/*
 * Reduces a file's sound to one level per window while ffmpeg is still decoding it. loudness()
 * reads the pipe in chunks, feed() turns their bytes into samples and finish() closes the last
 * window. The Meter carries everything left open between chunks, so where a chunk ends doesn't
 * change the levels.
 */
#include "export/sound/loudness.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/numbers.h"
#include "export/ffmpeg/tools.h"
#include "export/sound/audio_tracks.h"
#include "export/sound/sound.h"
#include "export/sound/sound_text.h"

namespace quillora_export::sound {
namespace {

static_assert(std::endian::native == std::endian::little, "samples are read as little-endian floats");

void add_sample(Meter& m, float sample) {
    double v = sample;
    m.sum += v * v;
    if (++m.count == window_samples) {
        m.db.push_back(level(m.sum, m.count));
        m.sum = 0;
        m.count = 0;
    }
}

}  // namespace

float level(double sum_of_squares, size_t samples) {
    // A full window of samples at 0.1 sums to 8; 8 / 800 is 0.01, its root 0.1, which gives −20
    // dB. The count must be above zero, as it is at both calls.
    double rms = std::sqrt(sum_of_squares / static_cast<double>(samples));
    // A NaN sample would give NaN and an infinite one +inf, which loudness.json can't hold.
    rms = base::num::min(base::num::max(rms, 1e-9), static_cast<double>(std::numeric_limits<float>::max()));
    return static_cast<float>(20 * std::log10(rms));
}

void feed(Meter& m, std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    if (m.partial_size > 0) {
        // A sample split between two reads.
        size_t take = std::min(4 - m.partial_size, n);
        std::memcpy(m.partial + m.partial_size, p, take);
        m.partial_size += take;
        p += take;
        n -= take;
        // The input is used up here, and the bytes gathered so far wait for the next call.
        if (m.partial_size < 4) return;
        float s;
        std::memcpy(&s, m.partial, 4);
        add_sample(m, s);
        m.partial_size = 0;
    }
    size_t whole = n / 4;
    for (size_t i = 0; i < whole; ++i) {
        float s;
        // Copied rather than read through a float pointer: after a split sample, p may not be
        // aligned for a float.
        std::memcpy(&s, p + 4 * i, 4);
        add_sample(m, s);
    }
    // Zero to three bytes remain. Ten fresh bytes make two samples and leave two, which the next
    // call completes with its first two.
    m.partial_size = n - 4 * whole;
    std::memcpy(m.partial, p + 4 * whole, m.partial_size);
}

std::vector<float> finish(Meter& m) {
    // The short window is averaged over its own count, so the samples it lacks don't lower its
    // level.
    if (m.count > 0) m.db.push_back(level(m.sum, m.count));
    m.sum = 0;
    m.count = 0;
    m.partial_size = 0;
    return std::move(m.db);
}

Result<std::optional<quillora_core::blanks::Loudness>> loudness(const std::filesystem::path& ffmpeg,
                                                                const std::filesystem::path& file) {
    size_t tracks = TRY(audio_tracks(ffmpeg, file));
    if (tracks == 0) return std::nullopt;

    auto command = tools::command(ffmpeg);
    // ffmpeg flushes a pipe after every packet of about 1.3 KB, one wake-up of this reader each;
    // buffered writes keep the measurement as fast as decoding to nowhere.
    command.argv.insert(command.argv.end(), {"-v", "error", "-nostdin", "-i", file.string(), "-filter_complex",
                                             source(0, tracks) + "[out]", "-map", "[out]", "-ac", "1", "-ar", "16000",
                                             "-flush_packets", "0", "-f", "f32le", "-"});
    command.input = base::process::In::Null;
    command.output = base::process::Out::Stream;
    // Collected on a thread of its own, so a long error output never stalls the samples.
    command.error = base::process::Out::Collect;
    auto child = base::process::spawn(command);
    if (!child) return std::unexpected(context("Starting ffmpeg", failed(child.error())));

    Meter meter;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        auto got = base::process::read(*child, buffer);
        if (!got) {
            // Killed before the wait: an ffmpeg blocked on writing to a pipe that is no longer
            // read would never exit by itself.
            base::process::kill(*child);
            (void)base::process::wait(*child);
            return std::unexpected(failed(got.error()));
        }
        if (*got == 0) break;
        feed(meter, std::string_view(buffer.data(), *got));
    }
    // The end of the stream doesn't prove success, since an ffmpeg failing midway closes the pipe
    // too. The levels count only if the exit status is good.
    auto done = base::process::wait(*child);
    if (!done) return std::unexpected(failed(done.error()));
    if (!done->ok()) return std::unexpected(failed("Reading the sound failed: " + error_text(done->error)));
    // The 0.05 s must stay equal to window_samples over the rate asked of ffmpeg: 800 / 16000.
    return quillora_core::blanks::Loudness{0.05, finish(meter)};
}

}  // namespace quillora_export::sound
