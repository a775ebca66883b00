#pragma once
// The operating system's part of starting programs that outlive us.
#include <string>
#include <vector>

#include "base/result.h"

namespace desktop_kit::launch::platform {

// Starts argv[0] (looked up in PATH unless it holds a slash) with the arguments, in a session
// of its own with its standard streams on the null device, and returns once it is running. The
// error is the system's reason, such as "No such file or directory".
base::Result<void> detach(const std::vector<std::string>& argv);

}  // namespace desktop_kit::launch::platform
