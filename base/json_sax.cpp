#include "base/json_sax.h"

#include <charconv>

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

bool SaxState::parse_error(size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (!error.empty()) return false;
    // nlohmann's text is "[json.exception.parse_error.101] parse error at line 1, column 5: ...":
    // keep what follows the bracketed id.
    std::string_view what = ex.what();
    if (auto close = what.find("] "); what.starts_with("[json.exception") && close != what.npos)
        what.remove_prefix(close + 2);
    error.assign(what);
    if (error.find(" line ") == std::string::npos) error += " at " + position_text(text, offset());
    return false;
}

}  // namespace base::json
