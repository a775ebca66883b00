#pragma once
// The shared media library's nine tools for the tool server: their descriptions and schemas,
// and their dispatch. Answers are free-form JSON; errors are short lower-case texts written
// for the assistant.
#include <optional>
#include <string_view>

#include "desktop_kit/mcp.h"

namespace desktop_kit::library::mcp {

using Json = desktop_kit::mcp::Json;
using Answer = desktop_kit::mcp::Answer;

extern const std::string_view instructions;

// The nine tool entries, built afresh on every call.
Json tools();

// The answer of one of the nine tools; none for any other name (compared exactly).
std::optional<Answer> call(std::string_view name, const Json& arguments);

}  // namespace desktop_kit::library::mcp
