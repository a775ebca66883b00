// A plain pointer-log reader: every SAX event through the generic JSON layer. Simple enough to
// trust on sight, it is the reference the specialised reader must agree with, document for
// document and error for error.
#include "core/tests/events_reference.h"

#include <charconv>
#include <cmath>
#include <unordered_set>

#include "base/json_sax.h"

namespace quillora_core::events {
namespace {

struct LogReader {
    enum class At { Top, TopObject, CursorArray, ClickArray, Sample, Click, ButtonObject, Done };
    enum Field : unsigned { None = 0, T = 1, X = 2, Y = 4, ButtonField = 8, CursorKey = 16, ClicksKey = 32 };

    base::json::SaxState state;
    EventLog log;
    At at = At::Top;
    Field next = None;        // what the next value is for
    bool skip_next = false;   // the next value belongs to an unknown key
    size_t skipping = 0;      // nesting inside a skipped value
    // Keys met in each open object (known fields as bits, others by name), for repeated keys.
    // A hash set keeps a file of many unknown keys linear; an empty one allocates nothing.
    struct Open {
        unsigned seen = 0;
        std::unordered_set<std::string> others;
    };
    std::vector<Open> open;
    std::string number;       // scratch
    CursorSample sample;
    Click click;
    bool button_set = false;

    static const char* name(Field f) {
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

    bool unexpected(const char* found) {
        std::string expected;
        switch (at) {
            case At::TopObject: expected = std::string("\"") + name(next) + "\": expected an array"; break;
            case At::Sample:
            case At::Click:
                expected = std::string("\"") + name(next) + "\": expected " +
                           (next == ButtonField ? "\"Left\" or \"Right\"" : "a number");
                break;
            default: expected = "expected an object"; break;
        }
        return state.fail(expected + ", found " + found);
    }

    // A scalar that belongs to a skipped member is dropped.
    bool skip_scalar() {
        if (skipping > 0) return true;
        if (skip_next) {
            skip_next = false;
            return true;
        }
        return false;
    }

    // `value` is the lexer's own correctly rounded double, used as it is for `t`; the single
    // precision fields come straight from the token text in one rounding.
    bool set_number(double value, std::string_view token) {
        if (!((at == At::Sample || at == At::Click) && (next == T || next == X || next == Y))) return unexpected("a number");
        if (next == T) {
            (at == At::Sample ? sample.t : click.t) = value;
            return true;
        }
        // Most tokens convert as they stand; a locale's decimal comma, a tiny or a huge value
        // takes the careful way.
        float direct = 0;
        auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), direct);
        std::optional<float> f = direct;
        if (ec != std::errc() || end != token.data() + token.size() || !std::isfinite(direct)) {
            base::json::normalize_number(token, number);
            f = base::json::token_f32(number);
        }
        if (!f) return state.fail(std::string("\"") + name(next) + "\": the number " + number + " is out of range");
        if (at == At::Sample) (next == X ? sample.x : sample.y) = *f;
        else (next == X ? click.x : click.y) = *f;
        return true;
    }

    bool null() {
        if (skip_scalar()) return true;
        if (at == At::ButtonObject) return true;  // the {"Left": null} form
        return unexpected("null");
    }
    bool boolean(bool) { return skip_scalar() || unexpected("a boolean"); }
    bool number_integer(int64_t v) {
        if (skip_scalar()) return true;
        // Only tokens with a minus sign come here; keep the sign of "-0".
        if (v == 0) return set_number(-0.0, "-0");
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        return set_number(static_cast<double>(v), std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
    }
    bool number_unsigned(uint64_t v) {
        if (skip_scalar()) return true;
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        return set_number(static_cast<double>(v), std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
    }
    bool number_float(double value, const std::string& token) { return skip_scalar() || set_number(value, token); }
    bool set_button(const std::string& s) {
        if (s == "Left") click.button = Button::Left;
        else if (s == "Right") click.button = Button::Right;
        else return state.fail("\"button\": unknown variant \"" + s + "\", expected \"Left\" or \"Right\"");
        button_set = true;
        return true;
    }
    bool string(std::string& s) {
        if (skip_scalar()) return true;
        if (at == At::Click && next == ButtonField) return set_button(s);
        return unexpected("a string");
    }
    bool binary(nlohmann::json::binary_t&) { return state.fail("binary values are not JSON"); }

    bool start_container(bool object) {
        if (!state.enter()) return false;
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
    bool start_object(size_t) { return start_container(true); }
    bool start_array(size_t) { return start_container(false); }

    bool known(Field f) {
        if (open.back().seen & f) return state.fail(std::string("duplicate field \"") + name(f) + "\"");
        open.back().seen |= f;
        next = f;
        return true;
    }

    bool key(std::string& k) {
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
                    if (button_set) return state.fail("\"button\": expected an object with one key");
                    return set_button(k);
                default: break;
            }
            skip_next = true;
        }
        // Unknown keys are skipped whatever they hold; a repeated one still fails.
        auto [at_key, added] = open.back().others.insert(std::move(k));
        if (!added) return state.fail("duplicate field \"" + *at_key + "\"");
        return true;
    }

    bool missing(unsigned seen, std::initializer_list<Field> fields) {
        for (Field f : fields)
            if (!(seen & f)) return state.fail(std::string("missing field \"") + name(f) + "\"");
        return true;
    }

    bool end_object() {
        state.leave();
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
                if (!button_set) return state.fail("\"button\": expected \"Left\" or \"Right\"");
                at = At::Click;
                return true;
            default: return true;
        }
    }

    bool end_array() {
        state.leave();
        open.pop_back();
        if (skipping > 0) return --skipping, true;
        at = At::TopObject;
        return true;
    }

    bool parse_error(size_t p, const std::string& t, const nlohmann::detail::exception& e) {
        return state.parse_error(p, t, e);
    }
};

}  // namespace

base::Result<EventLog> reference_parse(std::string_view text) {
    LogReader reader;
    TRY_VOID(base::json::run_sax(text, reader));
    return std::move(reader.log);
}

}  // namespace quillora_core::events
