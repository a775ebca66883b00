#pragma once
// Unpredictable bytes from the operating system's random source.
#include <cstddef>
#include <span>

#include "base/result.h"

namespace base::system_random {

// Fills the bytes; an error when the system can't give them.
base::Result<void> fill(std::span<std::byte> bytes);

}  // namespace base::system_random
