#pragma once
// The text of an item file, shared with the other apps: pretty JSON with the fields in record
// order, empty optional members left out; read strictly (repeated keys, a byte-order mark,
// trailing text, wrong types and unknown enumeration keys refused; unknown keys skipped).
#include <string>
#include <string_view>

#include "base/result.h"
#include "desktop_kit/library/item.h"

namespace desktop_kit::library {

// Fails only for a file path that is not UTF-8: "path contains invalid UTF-8 characters".
base::Result<std::string> to_text(const Item& item);
base::Result<Item> from_text(std::string_view text);

}  // namespace desktop_kit::library
