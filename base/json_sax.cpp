/*
 * Supplies the strict parser's error positions and locale-independent number conversion. Number
 * tokens are first given a '.' decimal point, then converted directly to the width asked for, and
 * parser errors are reduced to one readable message with a position.
 */
#include "base/json_sax.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace base::json {

std::string position_text(std::string_view text, size_t offset) {
    if (offset > text.size()) offset = text.size();
    size_t line = 1, line_start = 0;
    for (size_t i = 0; i < offset; ++i)
        if (text[i] == '\n') ++line, line_start = i + 1;
    return "line " + std::to_string(line) + " column " + std::to_string(offset - line_start + 1);
}

void normalize_number(std::string_view token, std::string& out) {
    out.assign(token);
    for (char& c : out)
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == 'e' || c == 'E')) c = '.';
}

namespace {

// Created once and kept for the whole run, so the strto* fallbacks expect '.' whatever the process
// locale is.
locale_t c_locale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
    return loc;
}

template <class F>
std::optional<F> token_number(const std::string& t, F (*fallback)(const char*, char**, locale_t)) {
    F v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // from_chars reports overflow and underflow alike and leaves v unset; the fallback tells them
    // apart. As float, 1e-50 becomes 0 and is accepted, while 1e39 becomes infinity and is refused
    // below.
    if (ec == std::errc::result_out_of_range) v = fallback(t.c_str(), nullptr, c_locale());
    else if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

std::optional<double> token_f64(const std::string& token) { return token_number<double>(token, strtod_l); }
std::optional<float> token_f32(const std::string& token) { return token_number<float>(token, strtof_l); }

bool SaxState::parse_error(size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (!error.empty()) return false;
    // nlohmann's text is "[json.exception.parse_error.101] parse error at line 1, column 5: ...":
    // keep what follows the bracketed id.
    std::string_view what = ex.what();
    if (auto close = what.find("] "); what.starts_with("[json.exception") && close != what.npos)
        what.remove_prefix(close + 2);
    error.assign(what);
    // Syntax errors already name their line, but others, such as a number overflow, don't and get
    // the position added.
    if (error.find(" line ") == std::string::npos) error += " at " + position_text(text, offset());
    return false;
}

}  // namespace base::json
