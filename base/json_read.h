#pragma once
// Strict reading of the program's own JSON documents: a small tree of values (repeated keys,
// nesting over 128 levels and trailing text refused at parse time), then typed reading in
// which the first failure sticks and names the key, the expected kind and the position.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace base::json {

enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };

struct Value {
    Kind kind = Kind::Null;
    bool boolean = false;
    uint32_t offset = 0;             // where the value was read, for error positions
    std::string text;                // a string's text, or a number's token ('.' as decimal point)
    std::vector<std::string> keys;   // an object's member names, in order
    std::vector<Value> items;        // an array's elements, or an object's member values

    const Value* find(std::string_view key) const;
};

// The whole text as one value; white space may surround it, nothing else may follow.
Result<Value> parse(std::string_view text);
// The same, but an object may repeat a key: every member stays in the tree, in order, for
// formats where some objects let a later member replace an earlier one. `find` answers the
// first; callers check `has_repeats` where a repeat is an error.
Result<Value> parse_keeping_repeats(std::string_view text);
bool has_repeats(const Value& object);

// Typed reading over a parsed tree. After the first failure every further read answers a
// default and changes nothing, so a reader is written straight through and checks once.
struct Reader {
    std::string_view text;  // the parsed text, for positions
    std::optional<std::string> error;

    bool ok() const { return !error; }
    void fail(const Value& at, const std::string& what);
    // The error as a Result, or nothing when every read succeeded.
    Result<void> result() const;

    // Conversions of one value; `what` names it in errors (a key, or "element of \"zooms\"").
    double f64(const Value& v, std::string_view what);
    float f32(const Value& v, std::string_view what);
    // A plain non-negative integer (no fraction, exponent or sign) that fits 32 or 64 bits.
    uint32_t u32(const Value& v, std::string_view what);
    uint64_t u64(const Value& v, std::string_view what);
    int64_t i64(const Value& v, std::string_view what);
    bool boolean(const Value& v, std::string_view what);
    std::string string(const Value& v, std::string_view what);
    // Answers v when it is of the kind, else fails and answers nullptr.
    const Value* expect(const Value& v, Kind kind, std::string_view what);

    template <class T, class F>
    std::vector<T> list(const Value& v, std::string_view what, F&& read_one) {
        std::vector<T> out;
        if (!expect(v, Kind::Array, what)) return out;
        out.reserve(v.items.size());
        for (const auto& item : v.items) {
            out.push_back(read_one(item));
            if (!ok()) return {};
        }
        return out;
    }

    // A unit variant written as its name; unknown names fail.
    template <class E>
    E variant(const Value& v, std::string_view what, std::initializer_list<std::pair<std::string_view, E>> names) {
        if (expect(v, Kind::String, what))
            for (auto& [name, e] : names)
                if (v.text == name) return e;
        if (ok()) fail(v, quote(what) + ": unknown variant \"" + v.text + "\"");
        return names.begin()->second;
    }

    static std::string quote(std::string_view what);
};

// The whole text as one document: `read(reader, tree)` builds the value, and the reader's first
// failure, if any, is the answer.
template <class T, class F>
Result<T> read_document(std::string_view text, F&& read) {
    auto tree = TRY(parse(text));
    Reader r{text, {}};
    T value = read(r, tree);
    TRY_VOID(r.result());
    return value;
}

// Reads the members of one object. Keys it is not asked for are skipped.
struct Object {
    Reader& r;
    const Value* v;  // nullptr when the value was not an object (the reader has failed)

    Object(Reader& r, const Value& value, std::string_view what) : r(r), v(r.expect(value, Kind::Object, what)) {}

    // The member, or nullptr when missing. need() fails on a missing member.
    const Value* get(std::string_view key) const { return v ? v->find(key) : nullptr; }
    const Value* need(std::string_view key);
    // True when the member is present and not null.
    bool present(std::string_view key) const;

    double f64(std::string_view key);
    float f32(std::string_view key);
    uint32_t u32(std::string_view key);
    bool boolean(std::string_view key);
    std::string string(std::string_view key);

    // Defaults for missing members; null still fails.
    double f64_or(std::string_view key, double fallback);
    bool boolean_or(std::string_view key, bool fallback);
    std::string string_or(std::string_view key, std::string fallback);

    // Members for which null means absent.
    std::optional<float> f32_nullable(std::string_view key);
    std::optional<double> f64_nullable(std::string_view key);
};

}  // namespace base::json
