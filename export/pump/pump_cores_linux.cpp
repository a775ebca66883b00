#include "export/pump/pump_cores.h"

#include <sched.h>
#include <thread>

namespace quillora_export::pump_cores {

unsigned usable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
    unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

}  // namespace quillora_export::pump_cores
