/*
 * Builds JSON text by appending to one string. Number and string formatting stand alone; the
 * Writer puts commas, colons and indentation around them. Values, keys and opening brackets first
 * pass through before_value(), which picks the separator from a stack with one flag per open
 * container and from whether a key was just written. Callers must balance opens and closes and
 * give each key one value. A number that is not finite is remembered until finished() turns it
 * into an error.
 */
#include "base/json_write.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace base::json {
namespace {

// Lays out the shortest scientific digits the standard library found: plain decimals while the
// magnitude is moderate, an exponent beyond (thresholds differ for double and single). Writes at
// most 32 characters at p and answers the end.
template <class F>
char* write_float(char* p, F v, int max_plain_digits, int min_small_exponent) {
    auto put = [&](std::string_view s) {
        std::memcpy(p, s.data(), s.size());
        p += s.size();
    };
    if (!std::isfinite(v)) {
        put("null");
        return p;
    }
    if (v == 0) {
        // Negative zero also equals 0, so only the sign bit tells them apart.
        put(std::signbit(v) ? "-0.0" : "0.0");
        return p;
    }
    // Fast path: the shortest plain form, when it is the layout we want.
    {
        // to_chars picks the shorter of plain and exponent form: 0.25 comes back plain, but 100000
        // as "1e+05", which takes the slow path below.
        auto [end, ec] = std::to_chars(p, p + 32, v);
        (void)ec;
        const std::string_view plain(p, static_cast<size_t>(end - p));
        if (plain.find('e') == plain.npos) {
            if (plain.find('.') != plain.npos) return end;
            // A minus sign is no digit, so it is taken off the length.
            if (static_cast<int>(plain.size()) - (v < 0) <= max_plain_digits) {
                std::memcpy(end, ".0", 2);
                return end + 2;
            }
        }
    }
    // p has not moved, so what follows overwrites the fast path's attempt.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    (void)ec;
    // buf holds "-d.ddde±xx": collect the digits and the decimal exponent.
    const char* q = buf;
    if (*q == '-') {
        *p++ = '-';
        ++q;
    }
    char digits[32];
    int n = 0;
    for (; q < end && *q != 'e'; ++q)
        if (*q != '.') digits[n++] = *q;
    int exp10 = 0;
    // from_chars accepts a minus but not a plus, so a plus is skipped.
    std::from_chars(q + 1 + (q[1] == '+'), end, exp10);
    // The value is 0.digits × 10^kk.
    const int kk = exp10 + 1;
    // Zeros to add before the point: 1e5 has digits "1", n = 1 and kk = 6, so k = 5 and the text
    // is "100000.0".
    const int k = kk - n;
    if (0 <= k && kk <= max_plain_digits) {
        put({digits, static_cast<size_t>(n)});
        std::memset(p, '0', static_cast<size_t>(k));
        p += k;
        put(".0");
    } else if (0 < kk && kk <= max_plain_digits) {
        put({digits, static_cast<size_t>(kk)});
        *p++ = '.';
        put({digits + kk, static_cast<size_t>(n - kk)});
    } else if (min_small_exponent < kk && kk <= 0) {
        // 0.0001 has digits "1" and kk = -3: three zeros, then the digit.
        put("0.");
        std::memset(p, '0', static_cast<size_t>(-kk));
        p += -kk;
        put({digits, static_cast<size_t>(n)});
    } else {
        *p++ = digits[0];
        if (n > 1) {
            *p++ = '.';
            put({digits + 1, static_cast<size_t>(n - 1)});
        }
        *p++ = 'e';
        p = std::to_chars(p, p + 8, kk - 1).ptr;
    }
    return p;
}

void append_utf8_checked(std::string& out, std::string_view s, size_t& i) {
    // Appends one multi-byte sequence starting at s[i] if it is valid UTF-8, else U+FFFD for
    // the lead byte alone; advances i past what was consumed.
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    size_t len = 0;
    uint32_t cp = 0;
    // Bytes 0x80 to 0xC1 and 0xF5 upward can't start a valid sequence; len stays 0 for them.
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
    // Checked before the loop, so a truncated sequence is never read past the end of s.
    bool ok = len != 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) ok = false;
        else cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values above U+10FFFF are not UTF-8.
    if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
        ok = false;
    if (ok) {
        out.append(s.substr(i, len));
        i += len;
    } else {
        out += "\xEF\xBF\xBD";
        // The next byte is judged afresh: E2 82 41 gives two U+FFFD, then "A".
        i += 1;
    }
}

}  // namespace

// 1e15 and 1e-5 are still written plain; 1e16 and 1e-6 get an exponent.
char* write_f64(char* p, double v) { return write_float(p, v, 16, -5); }
char* write_f32(char* p, float v) { return write_float(p, v, 13, -6); }

void append_f64(std::string& out, double v) {
    char buf[number_room];
    out.append(buf, static_cast<size_t>(write_f64(buf, v) - buf));
}

void append_f32(std::string& out, float v) {
    char buf[number_room];
    out.append(buf, static_cast<size_t>(write_f32(buf, v) - buf));
}

std::string format_f64(double v) {
    std::string s;
    append_f64(s, v);
    return s;
}

std::string format_f32(float v) {
    std::string s;
    append_f32(s, v);
    return s;
}

void append_string(std::string& out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            // Moves i itself, by one byte or a whole sequence, so the ++i below must be skipped.
            append_utf8_checked(out, s, i);
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
}

Result<std::string> finished(Writer&& w) {
    if (w.any_nonfinite) return fail("\"" + w.first_nonfinite + "\" holds a number that is not finite");
    return std::move(w.out);
}

void Writer::newline() {
    out += '\n';
    out.append(2 * has_items_.size(), ' ');
}

void Writer::before_value() {
    // key() has already placed the comma and line break; its value follows the colon directly.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (has_items_.empty()) return;
    if (has_items_.back()) out += ',';
    has_items_.back() = true;
    if (pretty) newline();
}

void Writer::open(char c) {
    // Must run before the push, so that the comma and the flag belong to the parent container.
    before_value();
    out += c;
    has_items_.push_back(false);
}

void Writer::close(char c) {
    // Needs an open container: back() on an empty stack is undefined.
    const bool had = has_items_.back();
    has_items_.pop_back();
    // Comes after the pop, so the bracket lines up with the parent's level; an empty container
    // stays "{}" on one line.
    if (pretty && had) newline();
    out += c;
}

void Writer::begin_object() { open('{'); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('['); }
void Writer::end_array() { close(']'); }

void Writer::key(std::string_view name) {
    before_value();
    append_string(out, name);
    out += pretty ? ": " : ":";
    after_key_ = true;
    last_key_.assign(name);
}

void Writer::f64(double v) {
    before_value();
    // Array elements have no key of their own and are reported under the last key written. The
    // flag marks the first hit because that key may be empty.
    if (!std::isfinite(v) && !any_nonfinite) any_nonfinite = true, first_nonfinite = last_key_;
    append_f64(out, v);
}

void Writer::f32(float v) {
    before_value();
    if (!std::isfinite(v) && !any_nonfinite) any_nonfinite = true, first_nonfinite = last_key_;
    append_f32(out, v);
}

void Writer::u64(uint64_t v) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void Writer::i64(int64_t v) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void Writer::boolean(bool v) {
    before_value();
    out += v ? "true" : "false";
}

void Writer::null() {
    before_value();
    out += "null";
}

void Writer::string(std::string_view v) {
    before_value();
    append_string(out, v);
}

// The text goes in as it is: pretty mode does not re-indent it, and a null inside does not set
// any_nonfinite.
void Writer::raw(std::string_view json) {
    before_value();
    out += json;
}

}  // namespace base::json
