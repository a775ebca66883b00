/*
 * Reads JSON in two stages: parser events build a tree of values that own their strings, then
 * typed readers convert parts of that tree. Numbers stay as decimal text until a reader asks for a
 * type, so rounding and integer range are settled there. Values carry offsets into the source, so
 * the reader must hold the same text that was parsed. The first failure is kept and later reads
 * give defaults, so results count only once the reader is known to have no error.
 */
#include "base/json_read.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "base/json_sax.h"

namespace base::json {
namespace {

// Builds the value tree. Objects are checked for repeated keys when they close.
struct TreeBuilder {
    SaxState state;
    Value root;
    // These pointers stay valid while the tree grows: only the innermost container's items can
    // reallocate, and the children already in it are closed, so none of them is listed here.
    std::vector<Value*> open;  // containers being filled, innermost last
    bool have_root = false;
    bool keep_repeats = false;

    // This is how far the lexer has read, so a value's offset lies past its opening bracket or the
    // end of its token, not at its first character.
    uint32_t here() const { return static_cast<uint32_t>(state.offset()); }

    Value* add(Kind kind) {
        Value* slot;
        if (open.empty()) {
            have_root = true;
            slot = &root;
        } else {
            open.back()->items.emplace_back();
            slot = &open.back()->items.back();
        }
        slot->kind = kind;
        slot->offset = here();
        return slot;
    }

    bool null() { return add(Kind::Null), true; }
    bool boolean(bool b) { return add(Kind::Bool)->boolean = b, true; }
    bool number_integer(int64_t v) {
        // Only tokens with a minus sign come here; keep the sign of "-0".
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        add(Kind::Number)->text.assign(v == 0 ? std::string_view("-0") : std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
        return true;
    }
    bool number_unsigned(uint64_t v) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        add(Kind::Number)->text.assign(buf, r.ptr);
        return true;
    }
    // The parsed double is ignored and the token kept, so a later read as float rounds once.
    // Integers too large for 64 bits also arrive here, and their digits survive for the error
    // message.
    bool number_float(double, const std::string& token) {
        normalize_number(token, add(Kind::Number)->text);
        return true;
    }
    bool string(std::string& s) { return add(Kind::String)->text = std::move(s), true; }
    bool binary(nlohmann::json::binary_t&) { return state.fail("binary values are not JSON"); }
    bool start_object(size_t) {
        if (!state.enter()) return false;
        // add() must run before the push, since it takes the innermost open container as the
        // parent.
        open.push_back(add(Kind::Object));
        return true;
    }
    // The key is stored before its value arrives, so keys[i] and items[i] belong together once the
    // value is added.
    bool key(std::string& k) {
        open.back()->keys.push_back(std::move(k));
        key_offsets.push_back(here());
        return true;
    }
    bool end_object() {
        Value* obj = open.back();
        const size_t n = obj->keys.size();
        // Open objects share key_offsets as a stack, with the innermost object's keys on top. With
        // 2 outer keys and 3 inner ones the size is 5, so the inner keys start at 2, and closing
        // the inner object cuts the list back to 2.
        const size_t first_key = key_offsets.size() - n;
        if (n > 1 && !keep_repeats) {
            // Report the later of two equal keys, where a person reading the file finds it.
            std::vector<uint32_t> order(n);
            for (uint32_t i = 0; i < n; ++i) order[i] = i;
            // Equal keys are ordered by index, so the later one follows the earlier. For keys b,
            // a, b the order is 1, 0, 2, and the match found at the last step points to the third
            // key.
            std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
                return obj->keys[a] != obj->keys[b] ? obj->keys[a] < obj->keys[b] : a < b;
            });
            for (size_t i = 1; i < n; ++i)
                if (obj->keys[order[i]] == obj->keys[order[i - 1]]) {
                    // Moving the read position back makes fail() report the repeated key instead
                    // of the closing brace; the parse ends here, so the position isn't needed
                    // again.
                    state.seen = state.text.data() + key_offsets[first_key + order[i]];
                    return state.fail("duplicate field \"" + obj->keys[order[i]] + "\"");
                }
        }
        key_offsets.resize(first_key);
        open.pop_back();
        state.leave();
        return true;
    }
    bool start_array(size_t) {
        if (!state.enter()) return false;
        open.push_back(add(Kind::Array));
        return true;
    }
    bool end_array() {
        open.pop_back();
        state.leave();
        return true;
    }
    bool parse_error(size_t p, const std::string& t, const nlohmann::detail::exception& e) {
        return state.parse_error(p, t, e);
    }

    std::vector<uint32_t> key_offsets;  // offsets of the keys of every open object
};

const char* kind_name(Kind k) {
    switch (k) {
        case Kind::Null: return "null";
        case Kind::Bool: return "a boolean";
        case Kind::Number: return "a number";
        case Kind::String: return "a string";
        case Kind::Array: return "an array";
        case Kind::Object: return "an object";
    }
    return "a value";
}

// Judges the spelling, not the value: 5.0 and 1e3 are whole numbers but are refused.
bool plain_integer(const std::string& t) {
    return t.find_first_of(".eE") == std::string::npos;
}

}  // namespace

// A linear search that returns the first match. The pointer leads into this value's items and
// lasts only as long as they do; arrays have no keys and so give nullptr.
const Value* Value::find(std::string_view key) const {
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key) return &items[i];
    return nullptr;
}

Result<Value> parse(std::string_view text) {
    TreeBuilder b;
    TRY_VOID(run_sax(text, b));
    return std::move(b.root);
}

Result<Value> parse_keeping_repeats(std::string_view text) {
    TreeBuilder b;
    b.keep_repeats = true;
    TRY_VOID(run_sax(text, b));
    return std::move(b.root);
}

// Sorts views of the keys, so that equal ones become neighbours and the object itself keeps its
// order.
bool has_repeats(const Value& object) {
    std::vector<std::string_view> keys(object.keys.begin(), object.keys.end());
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

// A bare key such as zoom gains quotes, while a phrase such as element of "zooms" is left as it
// is.
std::string Reader::quote(std::string_view what) {
    if (what.empty() || what.front() == '"' || what.find(' ') != what.npos) return std::string(what);
    return "\"" + std::string(what) + "\"";
}

void Reader::fail(const Value& at, const std::string& what) {
    if (!error) error = what + " at " + position_text(text, at.offset);
}

Result<void> Reader::result() const {
    if (error) return base::fail(*error);
    return {};
}

// The typed reads all pass through here. After an earlier failure it returns nullptr without a new
// message, which is what makes them fall back to defaults.
const Value* Reader::expect(const Value& v, Kind kind, std::string_view what) {
    if (!ok()) return nullptr;
    if (v.kind == kind) return &v;
    fail(v, quote(what) + ": expected " + kind_name(kind) + ", found " + kind_name(v.kind));
    return nullptr;
}

double Reader::f64(const Value& v, std::string_view what) {
    if (!expect(v, Kind::Number, what)) return 0;
    auto d = token_f64(v.text);
    if (!d) fail(v, quote(what) + ": the number " + v.text + " is out of range");
    return d.value_or(0);
}

float Reader::f32(const Value& v, std::string_view what) {
    if (!expect(v, Kind::Number, what)) return 0;
    // Straight from the decimal text: one rounding, never text → double → float.
    auto f = token_f32(v.text);
    if (!f) fail(v, quote(what) + ": the number " + v.text + " is out of range for single precision");
    return f.value_or(0);
}

uint64_t Reader::u64(const Value& v, std::string_view what) {
    if (!expect(v, Kind::Number, what)) return 0;
    const auto& t = v.text;
    uint64_t n = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    // from_chars can succeed on a prefix, reading 1 from "1.5", so the end pointer is checked too
    // and the partial n is dropped. The text must not be empty, which holds for number tokens from
    // the parser.
    if (!plain_integer(t) || t[0] == '-' || ec != std::errc() || p != t.data() + t.size()) {
        fail(v, quote(what) + ": expected a non-negative whole number, found " + t);
        return 0;
    }
    return n;
}

uint32_t Reader::u32(const Value& v, std::string_view what) {
    const uint64_t n = u64(v, what);
    // A failed u64() gives 0, which passes this test, so only a valid number such as 4294967296 is
    // reported here.
    if (n > UINT32_MAX) {
        fail(v, quote(what) + ": " + v.text + " is larger than 4294967295");
        return 0;
    }
    return static_cast<uint32_t>(n);
}

// Unlike u64(), this takes a minus sign, so "-0" reads as 0; 9223372036854775808 is one past the
// top of the range and fails.
int64_t Reader::i64(const Value& v, std::string_view what) {
    if (!expect(v, Kind::Number, what)) return 0;
    const auto& t = v.text;
    int64_t n = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (!plain_integer(t) || ec != std::errc() || p != t.data() + t.size()) {
        fail(v, quote(what) + ": expected a whole number, found " + t);
        return 0;
    }
    return n;
}

bool Reader::boolean(const Value& v, std::string_view what) {
    return expect(v, Kind::Bool, what) ? v.boolean : false;
}

std::string Reader::string(const Value& v, std::string_view what) {
    return expect(v, Kind::String, what) ? v.text : std::string();
}

// Without an object the reader has already failed, so nothing is added. A missing member has no
// position of its own, so the error gives the object's.
const Value* Object::need(std::string_view key) {
    if (!v) return nullptr;
    if (const Value* m = v->find(key)) return m;
    r.fail(*v, "missing field \"" + std::string(key) + "\"");
    return nullptr;
}

bool Object::present(std::string_view key) const {
    const Value* m = get(key);
    return m && m->kind != Kind::Null;
}

double Object::f64(std::string_view key) {
    const Value* m = need(key);
    return m ? r.f64(*m, key) : 0;
}

float Object::f32(std::string_view key) {
    const Value* m = need(key);
    return m ? r.f32(*m, key) : 0;
}

uint32_t Object::u32(std::string_view key) {
    const Value* m = need(key);
    return m ? r.u32(*m, key) : 0;
}

bool Object::boolean(std::string_view key) {
    const Value* m = need(key);
    return m ? r.boolean(*m, key) : false;
}

std::string Object::string(std::string_view key) {
    const Value* m = need(key);
    return m ? r.string(*m, key) : std::string();
}

// The fallback covers only a missing member. One that is present but null or of another kind fails
// and gives 0, as does any present member after an earlier failure.
double Object::f64_or(std::string_view key, double fallback) {
    const Value* m = get(key);
    return m ? r.f64(*m, key) : fallback;
}

bool Object::boolean_or(std::string_view key, bool fallback) {
    const Value* m = get(key);
    return m ? r.boolean(*m, key) : fallback;
}

std::string Object::string_or(std::string_view key, std::string fallback) {
    const Value* m = get(key);
    return m ? r.string(*m, key) : std::move(fallback);
}

// A value of the wrong kind fails the reader yet still returns 0 in the optional, so a filled
// optional doesn't prove success.
std::optional<float> Object::f32_nullable(std::string_view key) {
    if (!present(key)) return std::nullopt;
    return r.f32(*get(key), key);
}

std::optional<double> Object::f64_nullable(std::string_view key) {
    if (!present(key)) return std::nullopt;
    return r.f64(*get(key), key);
}

}  // namespace base::json
