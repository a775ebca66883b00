#pragma once
// A plain pointer-log reader over the generic JSON layer, the reference for the specialised one; tests only.
#include <string_view>

#include "core/events.h"

namespace quillora_core::events {

base::Result<EventLog> reference_parse(std::string_view text);

}  // namespace quillora_core::events
