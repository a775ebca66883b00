#include "desktop_kit/mcp/mcp_names.h"

#include <algorithm>
#include <numeric>

namespace desktop_kit::mcp::names {

namespace {

// A name or value as the assistant wrote it, cut short where it is long, never inside a character.
std::string shown(std::string text) {
    size_t longest = 40;
    if (text.size() <= longest) return text;
    while (longest > 0 && (static_cast<unsigned char>(text[longest]) & 0xC0) == 0x80) --longest;
    return text.substr(0, longest) + "\u2026";
}

std::vector<std::string> known_in(const Json& schema) {
    std::vector<std::string> known;
    if (auto properties = schema.find("properties"); properties != schema.end() && properties->is_object())
        for (auto& [key, _] : properties->items()) known.push_back(key);
    return known;
}

std::string element_of(std::string_view where, size_t index) {
    return "element " + std::to_string(index + 1) + " of " + std::string(where);
}

// `where` names the nested object; empty for the arguments themselves.
base::Result<void> check_object(std::string_view tool, const Json& schema, const Json& object, const std::string& where,
                                std::string_view outcome);

base::Result<void> check_value(std::string_view tool, const Json& schema, const Json& value, const std::string& where,
                               std::string_view outcome) {
    if (!schema.is_object()) return {};
    const Json* type = schema.contains("type") ? &schema["type"] : nullptr;
    if (!type) return {};
    // A value of another kind is its handler's to refuse, in words naming what it should be.
    if (*type == "object" && value.is_object()) return check_object(tool, schema, value, where, outcome);
    if (*type == "array" && value.is_array() && schema.contains("items"))
        for (size_t k = 0; k < value.size(); ++k)
            TRY_VOID(check_value(tool, schema["items"], value[k], element_of(where, k), outcome));
    return {};
}

base::Result<void> check_object(std::string_view tool, const Json& schema, const Json& object, const std::string& where,
                                std::string_view outcome) {
    const auto known = known_in(schema);
    for (auto& [key, value] : object.items()) {
        auto property = std::find(known.begin(), known.end(), key);
        if (property != known.end()) {
            TRY_VOID(check_value(tool, schema["properties"][key], value, key, outcome));
            continue;
        }
        std::string text = std::string(tool) + ": ";
        if (where.empty()) text += shown(key) + " is not an argument of this tool";
        else text += where + " takes no member " + shown(key);
        if (known.empty()) text += where.empty() ? ", which takes none. " : ". ";
        else text += "; did you mean " + nearest(key, known) + "? ";
        return base::fail(text + std::string(outcome));
    }
    return {};
}

}  // namespace

size_t distance(std::string_view a, std::string_view b) {
    // Optimal string alignment over three rows.
    std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    std::iota(previous.begin(), previous.end(), size_t{0});
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

std::string nearest(std::string_view name, const std::vector<std::string>& known) {
    // Past this length a name is no misspelling; its head is enough to compare.
    constexpr size_t compared = 100;
    const std::string_view head = name.substr(0, compared);
    std::string best;
    size_t best_distance = 0;
    for (const auto& candidate : known) {
        const size_t d = distance(head, candidate);
        if (best.empty() || d < best_distance) {
            best = candidate;
            best_distance = d;
        }
    }
    return best;
}

base::Result<void> check(std::string_view tool, const Json& input_schema, const Json& arguments,
                         std::string_view outcome) {
    if (arguments.is_null()) return {};
    if (!arguments.is_object())
        return base::fail(std::string(tool) + ": the arguments should be an object of named values, not " +
                          shown(arguments.dump(-1, ' ', false, Json::error_handler_t::replace)) + ". " +
                          std::string(outcome));
    return check_object(tool, input_schema, arguments, "", outcome);
}

}  // namespace desktop_kit::mcp::names
