#pragma once
// An X server of the test's own: Xvfb picks a free display number itself and reports it, so
// tests running side by side never meet, and nothing depends on a display the machine may have.
#include "base/process.h"
#include "base/result.h"

#include <string>

namespace ui::host::testing {

struct VirtualDisplay {
    base::process::Child server;  // killed when the record goes
    std::string name;             // ":3"
};

// Starts Xvfb with one 1280 × 1024 screen and points DISPLAY at it.
base::Result<VirtualDisplay> start_xvfb();

}  // namespace ui::host::testing
