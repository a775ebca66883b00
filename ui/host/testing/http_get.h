#pragma once
// One request over a loopback TCP connection, for tests of the host's media bridge.
#include "base/result.h"

#include <cstdint>
#include <string>

namespace ui::host::testing {

// Sends `request` (a whole HTTP/1.1 request with "Connection: close") to 127.0.0.1:port and
// answers everything the server wrote until it closed.
base::Result<std::string> exchange(uint16_t port, const std::string& request);

}  // namespace ui::host::testing
