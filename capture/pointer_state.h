#pragma once
// The pointer as one reading finds it, whichever desktop tells it.
#include <optional>

namespace quillora_capture {

struct PointerState {
    double x = 0, y = 0;  // global points
    bool left = false, right = false;  // held now
    // Presses since the last reading, however short; none where the system can't tell them.
    struct Presses {
        int left = 0, right = 0;
        bool operator==(const Presses&) const = default;
    };
    std::optional<Presses> presses;
    // Not over the recorded picture (a window's stream tells it); x, y are its last place there.
    bool away = false;
};

}  // namespace quillora_capture
