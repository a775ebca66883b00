#pragma once
// A child process that writes one file is watched by that file's growth: one that stops writing
// (a stalled disk) or runs past what its work allows is ended, so no save waits on it for ever.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "base/process.h"

namespace base::growth_watch {

// Long enough for a busy machine to load the program and open its inputs.
inline constexpr std::chrono::steady_clock::duration first_write = std::chrono::seconds(15);

struct Bounds {
    std::chrono::steady_clock::duration stall;  // longest time the file may stand still
    std::chrono::steady_clock::duration total;  // longest time the whole run may take
    // Longest time before the first byte: a stalled disk holds a writer before it writes at all,
    // and the whole run's bound, which follows the input's size, is far too long for that.
    std::chrono::steady_clock::duration start = first_write;
};

// The whole run's bound: `base` plus a second for every `bytes_a_second` of the work's input.
std::chrono::steady_clock::duration total_for(std::chrono::steady_clock::duration base, uintmax_t input_bytes,
                                              double bytes_a_second);

// Waits until `child` ends by itself, or ends it (SIGKILL) once `file`, written to, has stood
// still longer than the stall bound, wrote nothing within the start bound, or the run outlasts its total.
// Answers why it was ended ("it stood still for 5 s", "it wrote nothing in 15 s", "it ran past its
// 20 s"), none when it ended by itself. The child is still to be
// waited for.
std::optional<std::string> watch(process::Child& child, const std::filesystem::path& file, const Bounds& bounds);

}  // namespace base::growth_watch
