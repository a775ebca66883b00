#include "ui/host/testing/xvfb.h"

#include "base/process.h"

#include <cstdlib>

namespace ui::host::testing {

base::Result<VirtualDisplay> start_xvfb() {
    base::process::Command c;
    // -displayfd: the server takes the first free number and writes it to our pipe once it
    // accepts connections, so there is neither a race for a number nor a guess at readiness.
    // -terminate: the server ends when its last client leaves, so a test that crashes or is
    // killed for its time limit takes its server with it (GTK stays connected until then).
    c.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-terminate"};
    c.output = base::process::Out::Stream;
    c.error = base::process::Out::Null;
    c.own_group = true;
    VirtualDisplay d;
    d.server = TRY(base::process::spawn(c));
    std::string number;
    char buffer[64];
    while (number.find('\n') == std::string::npos) {
        size_t n = TRY(base::process::read(d.server, buffer));
        if (n == 0) return base::fail("Can't start Xvfb: it ended without reporting a display.");
        number.append(buffer, n);
    }
    number.resize(number.find('\n'));
    d.name = ":" + number;
    base::process::set_environment("DISPLAY", d.name);
    return d;
}

}  // namespace ui::host::testing
