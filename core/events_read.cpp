// Reading `events.json`. An hour of motion is nearly a million samples, so the reader is made for
// the file's fixed shape: a lexer over the bytes, numbers through std::from_chars, and a short way
// for a compactly written sample. It keeps the strict JSON layer's rules: an error is placed where
// a streaming reader would have stopped, and a text that is not JSON at all is worded by that
// layer itself.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <unordered_set>

#include "base/json_sax.h"
#include "core/events.h"

namespace quillora_core::events {
namespace {

enum class Tok { BeginObject, EndObject, BeginArray, EndArray, NameSep, ValueSep, String, Number, True, False, Null, End, Bad };

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The end of a JSON number starting at p, or null when the text there isn't one.
const char* number_end(const char* p, const char* end) {
    if (p < end && *p == '-') ++p;
    if (p == end) return nullptr;
    if (*p == '0') ++p;
    else if (is_digit(*p)) while (++p < end && is_digit(*p)) {}
    else return nullptr;
    if (p < end && *p == '.') {
        if (++p == end || !is_digit(*p)) return nullptr;
        while (++p < end && is_digit(*p)) {}
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        if (++p < end && (*p == '+' || *p == '-')) ++p;
        if (p == end || !is_digit(*p)) return nullptr;
        while (++p < end && is_digit(*p)) {}
    }
    return p;
}

// A JSON number at p converted in one rounding, and the end of its text; null when the text
// there isn't a number or the value is out of range. Most of a log's numbers have few digits and
// a small exponent: their double is one exact operation (w·10^e with w < 2^53, |e| ≤ 22 rounds
// once), and their single is that double narrowed unless it lies exactly halfway between two
// singles, where narrowing would round twice. The rest go through from_chars.
template <class F>
const char* exact_number(const char* p, const char* end, F& value) {
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* stop = number_end(p, end);
    if (!stop) return nullptr;
    const char* q = p;
    const bool negative = *q == '-';
    q += negative;
    uint64_t w = 0;
    int digits = 0, scale = 0;  // significant digits (past leading zeros), and the power of ten
    auto digit = [&](char c) {
        w = w * 10 + static_cast<uint64_t>(c - '0');
        digits += digits > 0 || c != '0';
    };
    for (; q < stop && is_digit(*q); ++q) digit(*q);
    if (q < stop && *q == '.')
        for (++q; q < stop && is_digit(*q); ++q) digit(*q), --scale;
    if (q == stop && digits <= 19 && w <= (uint64_t{1} << 53) && scale >= -22) {
        double d = static_cast<double>(w) / powers[-scale];
        if (negative) d = -d;
        if constexpr (std::is_same_v<F, double>) {
            value = d;
            return stop;
        } else {
            const uint64_t bits = std::bit_cast<uint64_t>(d);
            const double magnitude = std::fabs(d);
            const bool halfway = (bits & 0x1FFFFFFF) == 0x10000000;
            if ((magnitude == 0 || (magnitude >= 0x1p-126 && magnitude < 0x1p127)) && !halfway) {
                value = static_cast<float>(d);
                return stop;
            }
        }
    }
    auto [at, ec] = std::from_chars(p, stop, value);
    if (ec != std::errc() || at != stop || !std::isfinite(value)) return nullptr;
    return stop;
}

// A number whose double is not finite is refused by the JSON layer before anyone sees it; only a
// long token or one with an exponent can be that large.
bool overflows(std::string_view token) {
    if (token.size() <= 300 && token.find_first_of("eE") == std::string_view::npos) return false;
    return !base::json::token_f64(std::string(token));
}

void put_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) out += static_cast<char>(c);
    else if (c < 0x800) out += static_cast<char>(0xC0 | c >> 6), out += static_cast<char>(0x80 | (c & 0x3F));
    else if (c < 0x10000)
        out += static_cast<char>(0xE0 | c >> 12), out += static_cast<char>(0x80 | (c >> 6 & 0x3F)),
            out += static_cast<char>(0x80 | (c & 0x3F));
    else
        out += static_cast<char>(0xF0 | c >> 18), out += static_cast<char>(0x80 | (c >> 12 & 0x3F)),
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F)), out += static_cast<char>(0x80 | (c & 0x3F));
}

struct Lexer {
    const char* begin;
    const char* p;
    const char* end;
    // How far a streaming lexer would have read: past the token, and one byte more after a number
    // (the byte that ended it). Errors are placed there.
    const char* seen;
    std::string_view token;  // a number's text, or a string's value
    std::string decoded;     // a string's value when it holds escapes

    Tok next() {
        while (p < end && is_space(*p)) ++p;
        if (p == end) return seen = end, Tok::End;
        const char c = *p++;
        seen = p;
        switch (c) {
            case '{': return Tok::BeginObject;
            case '}': return Tok::EndObject;
            case '[': return Tok::BeginArray;
            case ']': return Tok::EndArray;
            case ':': return Tok::NameSep;
            case ',': return Tok::ValueSep;
            case '"': return string();
            case 't': return literal("rue", Tok::True);
            case 'f': return literal("alse", Tok::False);
            case 'n': return literal("ull", Tok::Null);
            default: break;
        }
        const char* start = p - 1;
        const char* stop = number_end(start, end);
        if (!stop) return Tok::Bad;
        token = std::string_view(start, static_cast<size_t>(stop - start));
        p = stop;
        seen = stop < end ? stop + 1 : end;
        return Tok::Number;
    }

    Tok literal(std::string_view rest, Tok t) {
        if (static_cast<size_t>(end - p) < rest.size() || std::memcmp(p, rest.data(), rest.size()) != 0) return Tok::Bad;
        p += rest.size();
        seen = p;
        return t;
    }

    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    bool u4(uint32_t& v) {
        if (end - p < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hex(*p++);
            if (h < 0) return false;
            v = v << 4 | static_cast<uint32_t>(h);
        }
        return true;
    }

    // Well-formed UTF-8 only, as the JSON layer asks.
    bool utf8() {
        const auto b = static_cast<unsigned char>(p[-1]);
        auto in = [&](unsigned char lo, unsigned char hi) {
            if (p == end) return false;
            const auto c = static_cast<unsigned char>(*p++);
            return c >= lo && c <= hi;
        };
        if (b >= 0xC2 && b <= 0xDF) return in(0x80, 0xBF);
        if (b == 0xE0) return in(0xA0, 0xBF) && in(0x80, 0xBF);
        if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return in(0x80, 0xBF) && in(0x80, 0xBF);
        if (b == 0xED) return in(0x80, 0x9F) && in(0x80, 0xBF);
        if (b == 0xF0) return in(0x90, 0xBF) && in(0x80, 0xBF) && in(0x80, 0xBF);
        if (b >= 0xF1 && b <= 0xF3) return in(0x80, 0xBF) && in(0x80, 0xBF) && in(0x80, 0xBF);
        if (b == 0xF4) return in(0x80, 0x8F) && in(0x80, 0xBF) && in(0x80, 0xBF);
        return false;
    }

    Tok string() {
        const char* start = p;
        bool escaped = false;
        for (;;) {
            if (p == end) return Tok::Bad;
            const auto c = static_cast<unsigned char>(*p++);
            if (c == '"') break;
            if (c < 0x20) return Tok::Bad;
            if (c >= 0x80 && !utf8()) return Tok::Bad;
            if (c == '\\') {
                escaped = true;
                if (p == end) return Tok::Bad;
                const char e = *p++;
                if (e == 'u') {
                    uint32_t v;
                    if (!u4(v)) return Tok::Bad;
                    if (v >= 0xDC00 && v <= 0xDFFF) return Tok::Bad;
                    if (v >= 0xD800 && v <= 0xDBFF) {
                        uint32_t low;
                        if (end - p < 2 || p[0] != '\\' || p[1] != 'u') return Tok::Bad;
                        p += 2;
                        if (!u4(low) || low < 0xDC00 || low > 0xDFFF) return Tok::Bad;
                    }
                } else if (!std::strchr("\"\\/bfnrt", e) || e == '\0') {
                    return Tok::Bad;
                }
            }
        }
        seen = p;
        token = std::string_view(start, static_cast<size_t>(p - 1 - start));
        if (escaped) token = unescape(token);
        return Tok::String;
    }

    // Escapes were checked while scanning.
    std::string_view unescape(std::string_view raw) {
        decoded.clear();
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '\\') {
                decoded += raw[i];
                continue;
            }
            const char e = raw[++i];
            switch (e) {
                case 'b': decoded += '\b'; break;
                case 'f': decoded += '\f'; break;
                case 'n': decoded += '\n'; break;
                case 'r': decoded += '\r'; break;
                case 't': decoded += '\t'; break;
                case 'u': {
                    auto at = [&](size_t k) {
                        uint32_t v = 0;
                        for (size_t j = 0; j < 4; ++j) v = v << 4 | static_cast<uint32_t>(hex(raw[k + j]));
                        return v;
                    };
                    uint32_t v = at(i + 1);
                    i += 4;
                    if (v >= 0xD800 && v <= 0xDBFF) {
                        v = 0x10000 + ((v - 0xD800) << 10) + (at(i + 3) - 0xDC00);
                        i += 6;
                    }
                    put_utf8(decoded, v);
                    break;
                }
                default: decoded += e; break;
            }
        }
        return decoded;
    }
};

enum Field : unsigned { None = 0, T = 1, X = 2, Y = 4, ButtonField = 8, CursorKey = 16, ClicksKey = 32 };
enum class At { Top, TopObject, CursorArray, ClickArray, Sample, Click, ButtonObject, Done };

const char* name(Field f) {
    switch (f) {
        case T: return "t";
        case X: return "x";
        case Y: return "y";
        case ButtonField: return "button";
        case CursorKey: return "cursor";
        case ClicksKey: return "clicks";
        default: return "value";
    }
}

// What each value means for the log, in the order the text gives them.
struct Reader {
    Lexer lex;
    EventLog log;
    std::string error;
    bool syntax = false;  // the text is not JSON where the reader stopped
    At at = At::Top;
    Field next = None;       // what the next value is for
    bool skip_next = false;  // the next value belongs to an unknown key
    size_t skipping = 0;     // nesting inside a skipped value
    // Keys met in each open object (known fields as bits, others by name), for repeated keys.
    // A hash set keeps a file of many unknown keys linear; an empty one allocates nothing.
    struct Open {
        unsigned seen = 0;
        std::unordered_set<std::string> others;
    };
    std::vector<Open> open;
    CursorSample sample;
    Click click;
    bool button_set = false;

    bool fail(const std::string& what) {
        if (error.empty()) error = what + " at " + base::json::position_text({lex.begin, size_t(lex.end - lex.begin)}, size_t(lex.seen - lex.begin));
        return false;
    }
    bool not_json() { return syntax = true, false; }

    bool unexpected(const char* found) {
        std::string expected;
        switch (at) {
            case At::TopObject: expected = std::string("\"") + name(next) + "\": expected an array"; break;
            case At::Sample:
            case At::Click:
                expected = std::string("\"") + name(next) + "\": expected " + (next == ButtonField ? "\"Left\" or \"Right\"" : "a number");
                break;
            default: expected = "expected an object"; break;
        }
        return fail(expected + ", found " + found);
    }

    // A scalar that belongs to a skipped member is dropped.
    bool skip_scalar() {
        if (skipping > 0) return true;
        if (skip_next) return skip_next = false, true;
        return false;
    }

    bool number(std::string_view token) {
        if (overflows(token)) return not_json();
        if (skip_scalar()) return true;
        if (!((at == At::Sample || at == At::Click) && (next == T || next == X || next == Y))) return unexpected("a number");
        const char* first = token.data();
        const char* last = first + token.size();
        if (next == T) {
            double t = 0;
            auto [stop, ec] = std::from_chars(first, last, t);
            if (ec != std::errc() || stop != last) t = *base::json::token_f64(std::string(token));  // tiny values
            (at == At::Sample ? sample.t : click.t) = t;
            return true;
        }
        float f = 0;
        auto [stop, ec] = std::from_chars(first, last, f);
        if (ec != std::errc() || stop != last || !std::isfinite(f)) {
            auto careful = base::json::token_f32(std::string(token));
            if (!careful) return fail(std::string("\"") + name(next) + "\": the number " + std::string(token) + " is out of range");
            f = *careful;
        }
        if (at == At::Sample) (next == X ? sample.x : sample.y) = f;
        else (next == X ? click.x : click.y) = f;
        return true;
    }

    bool null() {
        if (skip_scalar()) return true;
        if (at == At::ButtonObject) return true;  // the {"Left": null} form
        return unexpected("null");
    }
    bool boolean() { return skip_scalar() || unexpected("a boolean"); }
    bool set_button(std::string_view s) {
        if (s == "Left") click.button = Button::Left;
        else if (s == "Right") click.button = Button::Right;
        else return fail("\"button\": unknown variant \"" + std::string(s) + "\", expected \"Left\" or \"Right\"");
        button_set = true;
        return true;
    }
    bool string(std::string_view s) {
        if (skip_scalar()) return true;
        if (at == At::Click && next == ButtonField) return set_button(s);
        return unexpected("a string");
    }

    bool start_container(bool object) {
        if (open.size() >= base::json::max_depth) return fail("nesting deeper than 128 levels");
        open.emplace_back();
        if (skipping > 0 || skip_next) {
            skip_next = false;
            ++skipping;
            return true;
        }
        if (object) {
            switch (at) {
                case At::Top: at = At::TopObject; return true;
                case At::CursorArray: at = At::Sample; return true;
                case At::ClickArray: at = At::Click; button_set = false; return true;
                case At::Click:
                    if (next == ButtonField) return at = At::ButtonObject, true;
                    break;
                default: break;
            }
            return unexpected("an object");
        }
        if (at == At::TopObject && (next == CursorKey || next == ClicksKey)) {
            at = next == CursorKey ? At::CursorArray : At::ClickArray;
            return true;
        }
        return unexpected("an array");
    }

    bool known(Field f) {
        if (open.back().seen & f) return fail(std::string("duplicate field \"") + name(f) + "\"");
        open.back().seen |= f;
        next = f;
        return true;
    }

    bool key(std::string_view k) {
        if (skipping == 0) {
            switch (at) {
                case At::TopObject:
                    if (k == "cursor") return known(CursorKey);
                    if (k == "clicks") return known(ClicksKey);
                    break;
                case At::Sample:
                case At::Click:
                    if (k == "t") return known(T);
                    if (k == "x") return known(X);
                    if (k == "y") return known(Y);
                    if (at == At::Click && k == "button") return known(ButtonField);
                    break;
                case At::ButtonObject:
                    if (button_set) return fail("\"button\": expected an object with one key");
                    return set_button(k);
                default: break;
            }
            skip_next = true;
        }
        // Unknown keys are skipped whatever they hold; a repeated one still fails.
        auto [at_key, added] = open.back().others.emplace(k);
        if (!added) return fail("duplicate field \"" + *at_key + "\"");
        return true;
    }

    bool missing(unsigned seen, std::initializer_list<Field> fields) {
        for (Field f : fields)
            if (!(seen & f)) return fail(std::string("missing field \"") + name(f) + "\"");
        return true;
    }

    bool end_object() {
        const unsigned seen = open.back().seen;
        open.pop_back();
        if (skipping > 0) return --skipping, true;
        switch (at) {
            case At::TopObject:
                if (!missing(seen, {CursorKey, ClicksKey})) return false;
                at = At::Done;
                return true;
            case At::Sample:
                if (!missing(seen, {T, X, Y})) return false;
                log.cursor.push_back(sample);
                at = At::CursorArray;
                return true;
            case At::Click:
                if (!missing(seen, {T, X, Y, ButtonField})) return false;
                log.clicks.push_back(click);
                at = At::ClickArray;
                return true;
            case At::ButtonObject:
                if (!button_set) return fail("\"button\": expected \"Left\" or \"Right\"");
                at = At::Click;
                return true;
            default: return true;
        }
    }

    bool end_array() {
        open.pop_back();
        if (skipping > 0) return --skipping, true;
        at = At::TopObject;
        return true;
    }

    // A sample as the writer puts it, {"t":…,"x":…,"y":…}, read straight from the bytes after
    // its '{'; anything else (spaces, other keys or order, a number that needs care) answers
    // null and takes the general way.
    const char* compact_sample(const char* q) {
        const char* end = lex.end;
        auto literal = [&](const char* from, std::string_view s) -> const char* {
            if (static_cast<size_t>(end - from) < s.size() || std::memcmp(from, s.data(), s.size()) != 0) return nullptr;
            return from + s.size();
        };
        CursorSample s;
        if (!(q = literal(q, "\"t\":")) || !(q = exact_number(q, end, s.t)) || !(q = literal(q, ",\"x\":")) ||
            !(q = exact_number(q, end, s.x)) || !(q = literal(q, ",\"y\":")) || !(q = exact_number(q, end, s.y)) ||
            !(q = literal(q, "}")))
            return nullptr;
        log.cursor.push_back(s);
        return q;
    }

    // Samples in a row, written compactly; true when at least the first one was.
    bool compact_samples() {
        const char* q = compact_sample(lex.p);
        if (!q) return false;
        for (;;) {
            lex.p = q;
            if (lex.end - q < 2 || q[0] != ',' || q[1] != '{') break;
            if (!(q = compact_sample(q + 2))) break;
        }
        lex.seen = lex.p;
        return true;
    }

    // The JSON layer's own parse loop, over this lexer.
    bool run() {
        std::vector<char> states;  // per open container: 1 array, 0 object
        Tok last = lex.next();
        bool skip_to_state = false;
        for (;;) {
            if (!skip_to_state) {
                switch (last) {
                    case Tok::BeginObject:
                        if (at == At::CursorArray && skipping == 0 && !skip_next && compact_samples()) break;
                        if (!start_container(true)) return false;
                        if ((last = lex.next()) == Tok::EndObject) {
                            if (!end_object()) return false;
                            break;
                        }
                        if (last != Tok::String) return not_json();
                        if (!key(lex.token)) return false;
                        if (lex.next() != Tok::NameSep) return not_json();
                        states.push_back(0);
                        last = lex.next();
                        continue;
                    case Tok::BeginArray:
                        if (!start_container(false)) return false;
                        if ((last = lex.next()) == Tok::EndArray) {
                            if (!end_array()) return false;
                            break;
                        }
                        states.push_back(1);
                        continue;
                    case Tok::Number:
                        if (!number(lex.token)) return false;
                        break;
                    case Tok::String:
                        if (!string(lex.token)) return false;
                        break;
                    case Tok::Null:
                        if (!null()) return false;
                        break;
                    case Tok::True:
                    case Tok::False:
                        if (!boolean()) return false;
                        break;
                    default: return not_json();
                }
            }
            skip_to_state = false;
            if (states.empty()) break;
            last = lex.next();
            if (states.back()) {
                if (last == Tok::ValueSep) {
                    last = lex.next();
                    continue;
                }
                if (last != Tok::EndArray) return not_json();
                if (!end_array()) return false;
            } else {
                if (last == Tok::ValueSep) {
                    if (lex.next() != Tok::String) return not_json();
                    if (!key(lex.token)) return false;
                    if (lex.next() != Tok::NameSep) return not_json();
                    last = lex.next();
                    continue;
                }
                if (last != Tok::EndObject) return not_json();
                if (!end_object()) return false;
            }
            states.pop_back();
            skip_to_state = true;
        }
        return lex.next() == Tok::End || not_json();
    }
};

// Accepts every JSON value: run over a text this reader found not to be JSON, the JSON layer words
// the fault as it does for every other file.
struct AnyJson {
    base::json::SaxState state;
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(int64_t) { return true; }
    bool number_unsigned(uint64_t) { return true; }
    bool number_float(double, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool binary(nlohmann::json::binary_t&) { return true; }
    bool key(std::string&) { return true; }
    bool start_object(size_t) { return state.enter(); }
    bool start_array(size_t) { return state.enter(); }
    bool end_object() { return state.leave(), true; }
    bool end_array() { return state.leave(), true; }
    bool parse_error(size_t p, const std::string& t, const nlohmann::detail::exception& e) { return state.parse_error(p, t, e); }
};

// Counted in blocks of 64 so that the compiler vectorises the loop: a few milliseconds for an
// hour's file.
size_t count_braces(std::string_view text) {
    size_t n = 0, i = 0;
    for (; i + 64 <= text.size(); i += 64) {
        unsigned k = 0;
        for (size_t j = 0; j < 64; ++j) k += text[i + j] == '{';
        n += k;
    }
    for (; i < text.size(); ++i) n += text[i] == '{';
    return n;
}

}  // namespace

base::Result<EventLog> parse(std::string_view text) {
    Reader reader{.lex = {text.data(), text.data(), text.data() + text.size(), text.data(), {}, {}}};
    // Every sample opens one object and takes at least 19 bytes ({"t":0,"x":0,"y":0}), so both
    // bound the count: one reservation, no regrowth that would copy and touch twice the memory
    // of an hour's samples, and never more than the text's own size for a file of brackets.
    reader.log.cursor.reserve(std::min(count_braces(text), text.size() / 19));
    if (reader.run()) return std::move(reader.log);
    // A byte-order mark or a NUL byte anywhere outranks every other fault, as with any JSON file.
    const bool refused_bytes = text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos;
    if (reader.syntax || refused_bytes) {
        AnyJson any;
        if (auto r = base::json::run_sax(text, any); !r) return std::unexpected(r.error());
        reader.fail("the JSON text could not be read");
    }
    return base::fail(reader.error);
}

}  // namespace quillora_core::events
