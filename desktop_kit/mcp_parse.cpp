// Messages come from another process: a line of thousands of opening brackets must be refused
// while reading, since nlohmann values copy recursively.
#include "desktop_kit/mcp.h"

#include "base/json_sax.h"

namespace desktop_kit::mcp {

namespace {

// Passes each parser event on to nlohmann's own tree builder and counts the depth on the way.
// enter comes first, so a container beyond the limit stops the parse before the builder opens it;
// the two end calls give the level back.
struct Builder {
    base::json::SaxState state;
    nlohmann::detail::json_sax_dom_parser<Json> dom;

    // The builder fills root by reference, so root must outlive it; false makes it report errors
    // without throwing.
    explicit Builder(Json& root) : dom(root, false) {}

    bool null() { return dom.null(); }
    bool boolean(bool v) { return dom.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return dom.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return dom.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const std::string& s) { return dom.number_float(v, s); }
    bool string(std::string& v) { return dom.string(v); }
    bool binary(Json::binary_t& v) { return dom.binary(v); }
    bool start_object(std::size_t n) { return state.enter() && dom.start_object(n); }
    bool key(std::string& v) { return dom.key(v); }
    bool end_object() {
        state.leave();
        return dom.end_object();
    }
    bool start_array(std::size_t n) { return state.enter() && dom.start_array(n); }
    bool end_array() {
        state.leave();
        return dom.end_array();
    }
    bool parse_error(std::size_t p, const std::string& t, const nlohmann::detail::exception& e) {
        return state.parse_error(p, t, e);
    }
};

}  // namespace

// A failed parse can leave root half filled; it is dropped and none is returned.
std::optional<Json> parse(std::string_view line) {
    Json root;
    Builder builder(root);
    if (!base::json::run_sax(line, builder)) return std::nullopt;
    return root;
}

}  // namespace desktop_kit::mcp
