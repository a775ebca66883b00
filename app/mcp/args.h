#pragma once
// Reading a tool's arguments: a key that is missing, or whose value is of another JSON type
// than the tool reads, counts as absent, as do all keys when the arguments are no object.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop_kit/mcp/mcp.h"

namespace quillora::mcp::args {

using desktop_kit::mcp::Json;

// The member, or none when the arguments are no object or lack it.
const Json* member(const Json& arguments, std::string_view key);

// Any JSON number, as a double.
std::optional<double> number(const Json& arguments, std::string_view key);
// A non-negative whole number written without fraction or exponent.
std::optional<uint64_t> whole(const Json& arguments, std::string_view key);
std::optional<bool> boolean(const Json& arguments, std::string_view key);
// The text as given, untrimmed.
std::optional<std::string> text(const Json& arguments, std::string_view key);
// The array, or none.
const Json* list(const Json& arguments, std::string_view key);

// One value's reading, for list elements.
std::optional<double> number_of(const Json& value);
std::optional<uint64_t> whole_of(const Json& value);

// The whole numbers of a list, in order, other elements skipped.
std::vector<uint64_t> wholes(const Json& arguments, std::string_view key);
// The numbers of a list, in order, other elements skipped.
std::vector<double> numbers(const Json& arguments, std::string_view key);

}  // namespace quillora::mcp::args
