/*
 * Parses text into an nlohmann value through the shared strict parse, with a handler that pairs
 * the nesting count and error text with nlohmann's own tree builder. Values and keys go to the
 * tree builder, while parse errors go to the state, from which the caller's message is taken.
 */
#include "base/json_dom.h"

#include "base/json_sax.h"

namespace base::json {

namespace {

// nlohmann's own tree builder, behind the nesting limit.
struct DomBuilder {
    SaxState state;
    nlohmann::detail::json_sax_dom_parser<nlohmann::json> dom;

    // The tree builder fills root in place, so root must outlive it; false keeps it from throwing
    // on errors.
    explicit DomBuilder(nlohmann::json& root) : dom(root, false) {}

    bool null() { return dom.null(); }
    bool boolean(bool v) { return dom.boolean(v); }
    bool number_integer(nlohmann::json::number_integer_t v) { return dom.number_integer(v); }
    bool number_unsigned(nlohmann::json::number_unsigned_t v) { return dom.number_unsigned(v); }
    bool number_float(nlohmann::json::number_float_t v, const std::string& s) { return dom.number_float(v, s); }
    bool string(std::string& v) { return dom.string(v); }
    bool binary(nlohmann::json::binary_t&) { return state.fail("binary values are not JSON"); }
    // The level is counted before the container is built, so the 129th nested one stops the parse
    // without entering the tree.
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

Result<nlohmann::json> parse_dom(std::string_view text) {
    nlohmann::json root;
    DomBuilder builder(root);
    TRY_VOID(run_sax(text, builder));
    return root;
}

}  // namespace base::json
