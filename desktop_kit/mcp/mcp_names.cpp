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

// Whether the value is of the schema's kind. An "integer" is a whole number written without
// sign, fraction or exponent, as the tools read one.
bool of_kind(std::string_view type, const Json& value) {
    if (type == "boolean") return value.is_boolean();
    if (type == "number") return value.is_number();
    if (type == "integer")
        return value.is_number_unsigned() || (value.is_number_integer() && value.get<int64_t>() >= 0);
    if (type == "string") return value.is_string();
    if (type == "array") return value.is_array();
    if (type == "object") return value.is_object();
    return true;
}

// What a value of the schema's kind looks like, in the words the tools' own readers use.
std::string should_be(const Json& schema) {
    const std::string type = schema.value("type", "");
    if (type == "boolean") return "true or false";
    if (type == "number") return "a number such as 12.5";
    if (type == "integer") return "a whole number such as 2";
    if (type == "string") return "a text in quotes";
    if (type == "object") return "an object such as {...}";
    const Json items = schema.contains("items") ? schema["items"] : Json::object();
    const std::string item = items.is_object() ? items.value("type", "") : "";
    if (item == "number") return "a list of numbers such as [10, 42.5]";
    if (item == "integer") return "a list of whole numbers such as [1, 3]";
    if (item == "string") return "a list of texts such as [\"a\", \"b\"]";
    if (item == "object") return "a list of objects such as [{...}, {...}]";
    return "a list such as [...]";
}

std::string without_stop(std::string_view outcome) {
    if (outcome.ends_with('.')) outcome.remove_suffix(1);
    return std::string(outcome);
}

// `name` is how the value is named to the assistant: "zoom in element 1 of update".
base::Result<void> check_value(std::string_view tool, const Json& schema, const Json& value, const std::string& name,
                               std::string_view outcome) {
    if (!schema.is_object()) return {};
    const Json* type = schema.contains("type") ? &schema["type"] : nullptr;
    if (!type || !type->is_string()) return {};
    // A value of another kind would be read as one left out, and its default used: it is refused
    // before anything starts or is saved.
    if (!of_kind(type->get<std::string>(), value))
        return base::fail(name + " should be " + should_be(schema) + ", not " +
                          shown(value.dump(-1, ' ', false, Json::error_handler_t::replace)) + ". " +
                          without_stop(outcome) + ": call the tool again with " + name + " written that way.");
    if (*type == "object") return check_object(tool, schema, value, name, outcome);
    if (*type == "array" && schema.contains("items")) {
        const Json& items = schema["items"];
        for (size_t k = 0; k < value.size(); ++k) {
            // An object left null has none of the members asked for: the tool names the first it needs.
            if (value[k].is_null() && items.is_object() && items.value("type", "") == "object") continue;
            TRY_VOID(check_value(tool, items, value[k], element_of(name, k), outcome));
        }
    }
    return {};
}

base::Result<void> check_object(std::string_view tool, const Json& schema, const Json& object, const std::string& where,
                                std::string_view outcome) {
    const auto known = known_in(schema);
    for (auto& [key, value] : object.items()) {
        auto property = std::find(known.begin(), known.end(), key);
        if (property != known.end()) {
            // null stands for a value left out.
            if (!value.is_null())
                TRY_VOID(check_value(tool, schema["properties"][key], value, where.empty() ? key : key + " in " + where,
                                     outcome));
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
