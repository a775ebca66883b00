#pragma once
// The strict reading core shared by the document reader and the streaming readers of large
// files: nlohmann's SAX parser over a position-counting iterator, a nesting limit, a refused
// byte-order mark, and errors that give line and column. Include only from .cpp files.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base::json {

inline constexpr size_t max_depth = 128;

// "line L column C" for a byte offset into text (lines and columns from 1).
std::string position_text(std::string_view text, size_t offset);

// nlohmann's lexer puts the locale's decimal point into a number's token; give it back its '.'
// so that reading never depends on LC_NUMERIC.
void normalize_number(std::string_view token, std::string& out);

// A number token ('.' as decimal point) in one rounding, or none when it is out of range. Tiny
// values become zero or subnormal as they should (from_chars alone refuses them).
std::optional<double> token_f64(const std::string& token);
std::optional<float> token_f32(const std::string& token);

// Shared state and callbacks of every strict handler. A handler derives its SAX callbacks from
// this record (by composition in its own struct: nlohmann calls the handler's members).
struct SaxState {
    std::string_view text;
    const char* seen = nullptr;  // how far the lexer has read
    size_t depth = 0;
    std::string error;

    size_t offset() const { return seen ? static_cast<size_t>(seen - text.data()) : 0; }
    // Records the first failure with the current position; answers false to stop the parser.
    bool fail(const std::string& what) {
        if (error.empty()) error = what + " at " + position_text(text, offset());
        return false;
    }
    bool enter() {
        if (++depth > max_depth) return fail("nesting deeper than 128 levels");
        return true;
    }
    void leave() { --depth; }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& ex);
};

// An input iterator over the text that tells the state how far the lexer has read.
struct CountingIterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p;
    const char** seen;
    reference operator*() const { return *p; }
    CountingIterator& operator++() {
        *seen = ++p;
        return *this;
    }
    CountingIterator operator++(int) {
        auto old = *this;
        ++*this;
        return old;
    }
    bool operator==(const CountingIterator& o) const { return p == o.p; }
    bool operator!=(const CountingIterator& o) const { return p != o.p; }
};

// Runs a handler (which holds a SaxState named `state`) over the whole text: exactly one value,
// only white space after it, and no NUL byte anywhere.
template <class Handler>
Result<void> run_sax(std::string_view text, Handler& handler) {
    auto& st = handler.state;
    st.text = text;
    st.seen = text.data();
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        st.fail("a byte-order mark is not JSON");
        return fail(st.error);
    }
    // nlohmann's lexer takes a NUL byte for the end of the input and would accept whatever
    // came before it; JSON text can't hold one raw anywhere.
    if (size_t nul = text.find('\0'); nul != std::string_view::npos) {
        st.seen = text.data() + nul;
        st.fail("a NUL byte is not JSON");
        return fail(st.error);
    }
    CountingIterator first{text.data(), &st.seen}, last{text.data() + text.size(), &st.seen};
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(first, last, &handler, nlohmann::json::input_format_t::json, true, false);
    } catch (const std::exception& e) {
        st.fail(e.what());
    }
    if (ok && st.error.empty()) return {};
    if (st.error.empty()) st.fail("the JSON text could not be read");
    return fail(st.error);
}

}  // namespace base::json
