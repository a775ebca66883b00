#pragma once
// Arguments against a tool's input schema: a name the tool doesn't take is refused with the
// nearest one it does take, and a value of another kind with what it should be, so neither is
// ever read as an argument left out.
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "desktop_kit/mcp/mcp.h"

namespace desktop_kit::mcp::names {

// What a refusal ends with: what the call left as it was.
inline constexpr std::string_view nothing_saved = "Nothing was saved.";
inline constexpr std::string_view nothing_done = "Nothing was done.";

// Edits turning one text into the other, a swap of two neighbours counting as one.
size_t distance(std::string_view a, std::string_view b);
// The known name nearest to `name`; the first in order among equally near ones. Empty when
// nothing is known.
std::string nearest(std::string_view name, const std::vector<std::string>& known);

// Refuses arguments that are no object (null stands for none given), every member name the
// schema's "properties" don't hold, and every value of another kind than its "type" (null
// stands for a value left out), in the arguments and in the objects nested in them (an object
// property, the elements of an array). `outcome` ends the text.
base::Result<void> check(std::string_view tool, const Json& input_schema, const Json& arguments,
                         std::string_view outcome);

}  // namespace desktop_kit::mcp::names
