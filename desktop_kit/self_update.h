#pragma once
// The application replacing itself with a newer build: the progress of an install.
#include <cstdint>

namespace desktop_kit::self_update {

struct Stage {
    enum class Kind : uint8_t {
        Downloading,  // `bytes` of the download written so far
        Checking,     // the download is complete and its digest is being computed
        Installing,   // the new build is in place and the swap is being started
    };
    Kind kind = Kind::Downloading;
    uint64_t bytes = 0;

    bool operator==(const Stage&) const = default;
};

}  // namespace desktop_kit::self_update
