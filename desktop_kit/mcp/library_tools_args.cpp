/*
 * Turns a tool's JSON arguments into checked values. text_arg and texts_arg treat a wrong type as
 * absent, and required builds on text_arg to turn absence into an error that names the key.
 */
#include "desktop_kit/mcp/library_tools.h"

#include "base/text.h"
#include "desktop_kit/mcp/library_tools_args.h"

namespace desktop_kit::mcp::library_tools {

std::optional<std::string> text_arg(const Json& arguments, std::string_view key) {
    if (!arguments.is_object()) return std::nullopt;
    auto it = arguments.find(key);
    if (it == arguments.end() || !it->is_string()) return std::nullopt;
    auto trimmed = base::text::trim(it->get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::vector<std::string> texts_arg(const Json& arguments, std::string_view key) {
    std::vector<std::string> out;
    if (!arguments.is_object()) return out;
    auto it = arguments.find(key);
    if (it == arguments.end() || !it->is_array()) return out;
    for (auto& element : *it)
        if (element.is_string()) out.push_back(element.get<std::string>());
    return out;
}

base::Result<std::string> required(const Json& arguments, std::string_view key) {
    auto text = text_arg(arguments, key);
    if (!text) return base::fail(std::string(key) + " is required");
    return *text;
}

base::Result<library::Kind> kind_of(std::string_view text) {
    std::string lower(text);
    // Only ASCII letters are lowered, so "Video" becomes "video" and other bytes stay; the error
    // below quotes the text as given.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (auto kind = library::kind_from_key(lower)) return *kind;
    return base::fail("kind is video, audio, image, blog or social, not " + std::string(text));
}

std::string io(const base::Error& error) { return error.text; }

std::string_view day_part(std::string_view date) {
    if (date.size() <= 10) return date;
    // UTF-8 continuation bytes have the form 10xxxxxx. For "2026-11-04T09:00" byte 10 is "T",
    // which starts a character, so the day is "2026-11-04"; a cut before a continuation byte would
    // split a character.
    bool starts_character = (static_cast<unsigned char>(date[10]) & 0xC0) != 0x80;
    return starts_character ? date.substr(0, 10) : date;
}

}  // namespace desktop_kit::mcp::library_tools
