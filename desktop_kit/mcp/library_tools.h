#pragma once
// The shared media library's nine tools for the tool server: their descriptions and schemas,
// and their dispatch. Answers are free-form JSON; errors are short lower-case texts written
// for the assistant.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "desktop_kit/library/item.h"
#include "desktop_kit/mcp/mcp.h"

namespace desktop_kit::mcp::library_tools {

extern const std::string_view instructions;

// The nine tool entries, built afresh on every call.
Json tools();

// The answer of one of the nine tools; none for any other name (compared exactly).
std::optional<Answer> call(std::string_view name, const Json& arguments);

// The summary of one item: members that don't apply are left out, never false or null.
Json brief(const library::Item& item);
// The get_media answer: the summary with the notes and the paths of missing files.
Answer get(const Json& arguments);
// list_media and calendar.
Answer list(const Json& arguments);
Answer calendar(const Json& arguments);

// The argument as trimmed text; "{key} is required" when absent, not text or blank.
base::Result<std::string> required(const Json& arguments, std::string_view key);
// The kind named by the text in any ASCII letter case.
base::Result<library::Kind> kind_of(std::string_view text);
// A library operation's error as the text the assistant reads.
std::string io(const base::Error& error);

// The day of a stored date: its first ten bytes, or the whole text when it is shorter or the
// eleventh byte is inside a character.
std::string_view day_part(std::string_view date);

}  // namespace desktop_kit::mcp::library_tools
