/*
 * Turns the JSON arguments of a tool call into C++ values, leniently or strictly. The outer
 * functions find the key with member, convert with number_of or whole_of, and give none for
 * whatever doesn't fit. Those in checked use the same lookup and conversions but keep a missing
 * value apart from an unusable one, which becomes an error: single values go through read, lists
 * through elements. Returned Json pointers point into the caller's arguments, which must outlive
 * them unchanged.
 */
#include "app/mcp/args.h"

namespace quillora::mcp::args {

// A key that holds null is found: the result then points to that null and is not nullptr.
const Json* member(const Json& arguments, std::string_view key) {
    if (!arguments.is_object()) return nullptr;
    auto found = arguments.find(key);
    return found == arguments.end() ? nullptr : &*found;
}

// Whole numbers count too, though above 2^53 the double may be rounded. A number in quotes gives
// none.
std::optional<double> number_of(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

// A number read from the wire is unsigned exactly when it was written without sign, fraction
// or exponent; a value built in the program may be a signed integer instead.
std::optional<uint64_t> whole_of(const Json& value) {
    // Taken as unsigned first, so that numbers above the int64_t range keep their value.
    if (value.is_number_unsigned()) return value.get<uint64_t>();
    // The sign is checked before the cast, which would turn -1 into 18446744073709551615.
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

// [1, "2", 3.0, 4] gives [1, 4], so a position in the result needn't be the position in the list.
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

namespace checked {

namespace {

// The value as the assistant wrote it, cut short where it is long.
std::string shown(const Json& value) {
    std::string text = value.dump();
    size_t longest = 40;
    if (text.size() <= longest) return text;
    // Cut between characters: half a character would make the answer no valid JSON text.
    while (longest > 0 && (static_cast<unsigned char>(text[longest]) & 0xC0) == 0x80) --longest;
    // With a two-byte character at bytes 39 and 40, the loop steps back from 40 to 39 and the
    // character is dropped whole. The limit counts bytes, and the ellipsis comes on top of it.
    return text.substr(0, longest) + "\u2026";
}

std::string named(std::string_view key, std::string_view where) {
    return where.empty() ? std::string(key) : std::string(key) + " in " + std::string(where);
}

// For the name "start in element 2 of add" the text begins "start in element 2 of add should be a
// number such as 12.5, not ...". It promises that nothing was saved, so a tool has to finish its
// checked reading before it writes anything.
std::unexpected<base::Error> refused(const std::string& name, std::string_view should_be, const Json& value) {
    return base::fail(name + " should be " + std::string(should_be) + ", not " + shown(value) +
                      ". Nothing was saved: call the tool again with " + name + " written that way.");
}

constexpr std::string_view a_number = "a number such as 12.5";
constexpr std::string_view a_whole = "a whole number such as 2";

// The member, or none when it is missing or null.
const Json* given(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    return v && !v->is_null() ? v : nullptr;
}

// Has three outcomes: a missing or null member is a success holding an empty optional, a value
// that `of` accepts is a success holding it, and one for which `of` gives none is an error.
template <class T, class Of>
Read<T> read(const Json& object, std::string_view key, std::string_view where, std::string_view should_be, Of of) {
    const Json* v = given(object, key);
    if (!v) return std::nullopt;
    std::optional<T> value = of(*v);
    if (!value) return refused(named(key, where), should_be, *v);
    return value;
}

// The elements of the list, each read with `of`.
template <class T, class Of>
base::Result<std::vector<T>> elements(const Json& object, std::string_view key, std::string_view should_be,
                                      std::string_view each_should_be, Of of) {
    std::vector<T> out;
    const Json* v = given(object, key);
    if (!v) return out;
    if (!v->is_array()) return refused(std::string(key), should_be, *v);
    for (size_t k = 0; k < v->size(); ++k) {
        std::optional<T> value = of((*v)[k]);
        // The first unusable element ends the whole reading, where the lenient lists would skip
        // it. For wholes, [1, "x"] under "ids" is refused as "element 2 of ids".
        if (!value) return refused(element_of(key, k), each_should_be, (*v)[k]);
        out.push_back(*value);
    }
    return out;
}

}  // namespace

std::string element_of(std::string_view key, size_t index) {
    return "element " + std::to_string(index + 1) + " of " + std::string(key);
}

Read<double> number(const Json& object, std::string_view key, std::string_view where) {
    return read<double>(object, key, where, a_number, number_of);
}

Read<uint64_t> whole(const Json& object, std::string_view key, std::string_view where) {
    return read<uint64_t>(object, key, where, a_whole, whole_of);
}

Read<bool> boolean(const Json& object, std::string_view key, std::string_view where) {
    return read<bool>(object, key, where, "true or false",
                      [](const Json& v) { return v.is_boolean() ? std::optional(v.get<bool>()) : std::nullopt; });
}

Read<std::string> text(const Json& object, std::string_view key, std::string_view where) {
    return read<std::string>(object, key, where, "a text in quotes", [](const Json& v) {
        return v.is_string() ? std::optional(v.get<std::string>()) : std::nullopt;
    });
}

base::Result<std::vector<double>> numbers(const Json& object, std::string_view key) {
    return elements<double>(object, key, "a list of numbers such as [10, 42.5]", a_number, number_of);
}

base::Result<std::vector<uint64_t>> wholes(const Json& object, std::string_view key) {
    return elements<uint64_t>(object, key, "a list of whole numbers such as [1, 3]", a_whole, whole_of);
}

base::Result<std::vector<const Json*>> list(const Json& object, std::string_view key, std::string_view should_be) {
    // The reader accepts every element, so the empty description is never shown. It takes the
    // element by reference, which makes the stored address that of the element in the caller's
    // list.
    return elements<const Json*>(object, key, should_be, "", [](const Json& v) { return std::optional(&v); });
}

// A null element comes back as a pointer to a JSON null, not as nullptr. Since member finds
// nothing in a value that is no object, each key read from it counts as absent.
base::Result<std::vector<const Json*>> objects(const Json& object, std::string_view key) {
    // A null element has none of the members asked for: the tool names the first it needs.
    return elements<const Json*>(object, key, "a list of objects such as [{...}, {...}]", "an object such as {...}",
                                 [](const Json& v) { return v.is_object() || v.is_null() ? std::optional(&v) : std::nullopt; });
}

}  // namespace checked

}  // namespace quillora::mcp::args
