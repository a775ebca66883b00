#include "base/growth_watch.h"

#include <cmath>
#include <system_error>
#include <thread>

#include "base/files.h"

namespace base::growth_watch {
namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

namespace {

std::string whole_seconds(clock::duration d) {
    return std::to_string(std::llround(std::chrono::duration<double>(d).count())) + " s";
}

}  // namespace

clock::duration total_for(clock::duration base, uintmax_t input_bytes, double bytes_a_second) {
    return base + std::chrono::duration_cast<clock::duration>(
                      std::chrono::duration<double>(double(input_bytes) / bytes_a_second));
}

std::optional<std::string> watch(process::Child& child, const fs::path& file, const Bounds& bounds) {
    const auto began = clock::now();
    // The stall counts from the first write: a busy machine may take seconds to load the
    // program. A writer that never starts is held by a bound of its own.
    std::optional<clock::time_point> grew;
    uintmax_t seen = 0;
    std::optional<std::string> gave_up;
    while (!process::ended(child)) {
        const auto now = clock::now();
        if (uintmax_t size = base::files::size_of(file); size != seen) {
            seen = size;
            grew = now;
        }
        if (grew && now - *grew > bounds.stall) gave_up = "it stood still for " + whole_seconds(bounds.stall);
        else if (!grew && now - began > bounds.start) gave_up = "it wrote nothing in " + whole_seconds(bounds.start);
        else if (now - began > bounds.total) gave_up = "it ran past its " + whole_seconds(bounds.total);
        if (gave_up) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (gave_up) process::kill(child);
    return gave_up;
}

}  // namespace base::growth_watch
