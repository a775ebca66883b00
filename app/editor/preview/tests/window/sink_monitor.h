#pragma once
// What a sink of the test's own sound server plays, recorded from its monitor while the window
// runs, and how loud a tone is in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <numbers>
#include <string>
#include <vector>

#include "base/process.h"
#include "ui/host/host.h"

namespace preview_test {

// The samples a second the monitor is recorded at.
constexpr int rate = 48000;

// -30 dB of full scale: a track heard as recorded, not one mixed away to a murmur.
constexpr double heard_level = 0.0316;

// What the sink plays over `seconds`, mono, recorded from its monitor while the window runs;
// `meanwhile` runs once the recording is under way.
// The first half second is left out: it may still hold what was queued before.
inline std::vector<int16_t> listen(double seconds, const std::string& monitor = "speakers.monitor",
                                   const std::function<void()>& meanwhile = {}) {
    using namespace std::chrono_literals;
    base::process::Command c;
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-f", "pulse", "-i", monitor, "-t",
              std::to_string(seconds + 0.5), "-ac", "1", "-ar", std::to_string(rate), "-f", "s16le", "pipe:1"};
    c.timeout = 60s;
    auto recording = std::async(std::launch::async, [c] { return base::process::run(c); });
    if (meanwhile) {
        // Past the half second left out, whenever ffmpeg gets to record.
        ui::host::run_until([] { return false; }, 1500ms);
        meanwhile();
    }
    ui::host::run_until([&] { return recording.wait_for(0s) == std::future_status::ready; }, 90s);
    auto done = recording.get();
    if (!done || !done->ok()) {
        ADD_FAILURE() << "Recording the sink's monitor failed: " << (done ? base::process::describe(*done) : done.error().text);
        return {};
    }
    std::vector<int16_t> samples(done->output.size() / 2);
    std::memcpy(samples.data(), done->output.data(), samples.size() * 2);
    const size_t skip = std::min(samples.size(), size_t(rate / 2));
    return {samples.begin() + long(skip), samples.end()};
}

// The amplitude of the `hz` component in one stretch, as a fraction of full scale.
inline double stretch_amplitude(const int16_t* samples, size_t count, double hz) {
    std::complex<double> sum;
    for (size_t i = 0; i < count; ++i)
        sum += double(samples[i]) * std::polar(1.0, -2 * std::numbers::pi * hz * double(i) / rate);
    return count == 0 ? 0 : 2 * std::abs(sum) / double(count) / 32768.0;
}

// The amplitude of the `hz` component, as a fraction of full scale: the mean of its tenths of a
// second. Taken over the whole at once, a tone heard throughout whose phase jumps (a player moved
// to its place) cancels itself out and reads as faint.
inline double amplitude(const std::vector<int16_t>& samples, double hz) {
    const size_t tenth = rate / 10;
    if (samples.size() < 2 * tenth) return stretch_amplitude(samples.data(), samples.size(), hz);
    double sum = 0;
    size_t parts = 0;
    for (size_t at = 0; at + tenth <= samples.size(); at += tenth, ++parts) sum += stretch_amplitude(samples.data() + at, tenth, hz);
    return sum / double(parts);
}

}  // namespace preview_test
