#include "capture/sound/standby.h"

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/sound/server.h"

namespace quillora_capture::sound {

namespace {

struct Standby {
    std::mutex mutex;
    bool wanted = false;
    uint64_t generation = 0;  // each change of mind; a late opening of an older one is let go
    std::vector<Reader> readers;
};

// Never destroyed: an opening may still run when the program ends.
Standby& standby() {
    static auto* s = new Standby;
    return *s;
}

void open_all(uint64_t generation) {
    std::vector<Reader> opened;
    if (auto server = sound::server(); server && server->pulseaudio) {
        if (server->output_monitor)
            if (auto r = open_reader(*server->output_monitor)) opened.push_back(std::move(*r));
        for (auto& input : server->inputs)
            if (input.name == server->default_input && input.monitor_fed)
                if (auto r = open_reader("default")) opened.push_back(std::move(*r));
    }
    Standby& s = standby();
    std::lock_guard lock(s.mutex);
    if (s.generation == generation) s.readers = std::move(opened);
}

}  // namespace

void stand_by(bool keep) {
    Standby& s = standby();
    std::vector<Reader> gone;
    uint64_t generation = 0;
    {
        std::lock_guard lock(s.mutex);
        // Readers the server dropped (a restart) are opened again.
        bool lost = false;
        for (auto& r : s.readers) lost = lost || !reading(r);
        if (keep == s.wanted && !lost) return;
        s.wanted = keep;
        generation = ++s.generation;
        gone = std::move(s.readers);
        s.readers.clear();
    }
    std::thread([keep, generation, gone = std::move(gone)]() mutable {
        gone.clear();
        if (keep) open_all(generation);
    }).detach();
}

std::optional<Reader> kept_reader(const std::string& device) {
    Standby& s = standby();
    std::lock_guard lock(s.mutex);
    for (auto& r : s.readers)
        if (r.device == device && reading(r)) return r;
    return std::nullopt;
}

}  // namespace quillora_capture::sound
