#pragma once
// Names the calling thread, as debuggers and the system's process lists show it.
#include <string_view>

namespace base::thread_name {

// At most 15 bytes are kept; a failure is ignored.
void set(std::string_view name);

}  // namespace base::thread_name
