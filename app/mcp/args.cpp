#include "app/mcp/args.h"

namespace quillora::mcp::args {

const Json* member(const Json& arguments, std::string_view key) {
    if (!arguments.is_object()) return nullptr;
    auto found = arguments.find(key);
    return found == arguments.end() ? nullptr : &*found;
}

std::optional<double> number_of(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

// A number read from the wire is unsigned exactly when it was written without sign, fraction
// or exponent; a value built in the program may be a signed integer instead.
std::optional<uint64_t> whole_of(const Json& value) {
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    if (value.is_number_integer() && value.get<int64_t>() >= 0) return static_cast<uint64_t>(value.get<int64_t>());
    return std::nullopt;
}

std::optional<double> number(const Json& arguments, std::string_view key) {
    const Json* v = member(arguments, key);
    return v ? number_of(*v) : std::nullopt;
}

std::optional<uint64_t> whole(const Json& arguments, std::string_view key) {
    const Json* v = member(arguments, key);
    return v ? whole_of(*v) : std::nullopt;
}

std::optional<bool> boolean(const Json& arguments, std::string_view key) {
    const Json* v = member(arguments, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<std::string> text(const Json& arguments, std::string_view key) {
    const Json* v = member(arguments, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

const Json* list(const Json& arguments, std::string_view key) {
    const Json* v = member(arguments, key);
    return v && v->is_array() ? v : nullptr;
}

std::vector<uint64_t> wholes(const Json& arguments, std::string_view key) {
    std::vector<uint64_t> out;
    if (const Json* items = list(arguments, key))
        for (const Json& item : *items)
            if (auto n = whole_of(item)) out.push_back(*n);
    return out;
}

std::vector<double> numbers(const Json& arguments, std::string_view key) {
    std::vector<double> out;
    if (const Json* items = list(arguments, key))
        for (const Json& item : *items)
            if (auto n = number_of(item)) out.push_back(*n);
    return out;
}

}  // namespace quillora::mcp::args
