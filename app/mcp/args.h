#pragma once
// Reading a tool's arguments: a key that is missing, or whose value is of another JSON type
// than the tool reads, counts as absent, as do all keys when the arguments are no object.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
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

// Reading that refuses what it can't use, for tools that change a take: a key that is missing or
// null is absent; a value of another kind is refused with a text naming it and what it should be,
// so the assistant can send the call again. `where` names the object read, as element_of gives
// it; empty for the arguments themselves.
namespace checked {

template <class T>
using Read = base::Result<std::optional<T>>;

Read<double> number(const Json& object, std::string_view key, std::string_view where = {});
Read<uint64_t> whole(const Json& object, std::string_view key, std::string_view where = {});
Read<bool> boolean(const Json& object, std::string_view key, std::string_view where = {});
Read<std::string> text(const Json& object, std::string_view key, std::string_view where = {});

// Lists: absent is empty, and every element must be of the kind.
base::Result<std::vector<double>> numbers(const Json& object, std::string_view key);
base::Result<std::vector<uint64_t>> wholes(const Json& object, std::string_view key);
// The elements of a list of objects, each an object or null.
base::Result<std::vector<const Json*>> objects(const Json& object, std::string_view key);
// The elements of a list of any kind.
base::Result<std::vector<const Json*>> list(const Json& object, std::string_view key, std::string_view should_be);

// "element 2 of add" for index 1: how an element is named to the assistant, counted from 1.
std::string element_of(std::string_view key, size_t index);

}  // namespace checked

}  // namespace quillora::mcp::args
