#pragma once
// Outside text read into nlohmann values under the strict layer's rules: nesting over
// `max_depth` (json_sax.h), a byte-order mark, a NUL byte or trailing text are refused while
// reading. nlohmann copies and compares values recursively, so a value read any other way from
// text another process wrote could overflow the stack of whatever thread touches it.
#include <nlohmann/json.hpp>

#include <string_view>

#include "base/result.h"

namespace base::json {

Result<nlohmann::json> parse_dom(std::string_view text);

}  // namespace base::json
