#pragma once
// A child process that writes one file is watched by that file's growth: one that stops writing
// (a stalled disk) or runs past what its work allows is ended, so no save waits on it for ever.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "base/process.h"

namespace base::growth_watch {

struct Bounds {
    std::chrono::steady_clock::duration stall;  // longest time the file may stand still
    std::chrono::steady_clock::duration total;  // longest time the whole run may take
};

// The whole run's bound: `base` plus a second for every `bytes_a_second` of the work's input.
std::chrono::steady_clock::duration total_for(std::chrono::steady_clock::duration base, uintmax_t input_bytes,
                                              double bytes_a_second);

// Waits until `child` ends by itself, or ends it (SIGKILL) once `file`, written to, has stood
// still longer than the stall bound or the run outlasts its total. Answers why it was ended ("it stood still
// for 5 s", "it ran past its 20 s"), none when it ended by itself. The child is still to be
// waited for.
std::optional<std::string> watch(process::Child& child, const std::filesystem::path& file, const Bounds& bounds);

}  // namespace base::growth_watch
