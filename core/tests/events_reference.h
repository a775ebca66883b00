#pragma once
// The former pointer-log reader over the generic JSON layer, for comparison in tests only.
#include <string_view>

#include "core/events.h"

namespace quillora_core::events {

base::Result<EventLog> reference_parse(std::string_view text);

}  // namespace quillora_core::events
