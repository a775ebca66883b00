/*
 * Parses a small selector language into a list of compounds and tests page nodes against it. parse
 * walks the text once from left to right, and each compound keeps the combinator that ties it to
 * the one before. matches goes the other way: it starts with the last compound at the given node
 * and climbs through the parents, which it finds by the caller's lookup.
 */
#include "ui/selector.h"

#include <cctype>

namespace ui::selector {

namespace {

bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

std::string take_name(std::string_view text, size_t& i) {
    size_t start = i;
    while (i < text.size() && name_char(text[i])) ++i;
    return std::string(text.substr(start, i - start));
}

const std::string* attr_of(const PageNode& n, std::string_view name) {
    for (const Attr& a : n.attrs)
        if (a.name == name) return &a.value;
    return nullptr;
}

// Compares whole words of the class attribute: in "btn primary", "primary" is found as the second
// word, but "prim" isn't found at all.
bool has_class(const PageNode& n, std::string_view name) {
    const std::string* c = attr_of(n, "class");
    if (!c) return false;
    std::string_view rest = *c;
    while (!rest.empty()) {
        size_t start = rest.find_first_not_of(" \t\n");
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        size_t end = rest.find_first_of(" \t\n");
        if (rest.substr(0, end) == name) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end);
    }
    return false;
}

bool matches_one(const Compound& c, const PageNode& n) {
    // A node without a tag matches nothing, not even "*".
    if (n.tag.empty()) return false;
    if (!c.tag.empty() && c.tag != "*" && c.tag != n.tag) return false;
    if (!c.id.empty()) {
        const std::string* id = attr_of(n, "id");
        if (!id || *id != c.id) return false;
    }
    for (const auto& cls : c.classes)
        if (!has_class(n, cls)) return false;
    for (const auto& [name, value] : c.attrs) {
        const std::string* v = attr_of(n, name);
        // Without a value in the selector, having the attribute is enough.
        if (!v || (value && *v != *value)) return false;
    }
    return true;
}

// Tries ancestors recursively, so a failed candidate isn't final. For "ul > li a", if the nearest
// li around the a isn't a child of a ul, the climb goes on to an outer li.
bool matches_from(const Selector& s, size_t i, NodeId id, const Lookup& lookup) {
    const PageNode* n = lookup(id);
    if (!n || !matches_one(s[i], *n)) return false;
    if (i == 0) return true;
    char how = s[i].combinator;
    for (auto up = n->parent; up; up = lookup(*up) ? lookup(*up)->parent : std::nullopt) {
        if (matches_from(s, i - 1, *up, lookup)) return true;
        // For '>' the direct parent is the one candidate, so the climb stops after it.
        if (how == '>') return false;
    }
    return false;
}

}  // namespace

base::Result<Selector> parse(std::string_view text) {
    Selector out;
    size_t i = 0;
    char combinator = ' ';
    auto bad = [&] { return base::fail("The selector \"" + std::string(text) + "\" can't be read."); };
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        if (text[i] == '>') {
            if (out.empty()) return bad();
            combinator = '>';
            ++i;
            continue;
        }
        Compound c;
        c.combinator = combinator;
        // Back to "inside" for the next compound, unless a '>' comes before it.
        combinator = ' ';
        if (text[i] == '*') {
            c.tag = "*";
            ++i;
        } else {
            // May come out empty, as for ".card", which then matches any tag. A character that
            // starts no compound is refused by the loop below, so the outer loop can't stall on
            // it.
            c.tag = take_name(text, i);
        }
        while (i < text.size() && text[i] != ' ' && text[i] != '>') {
            char k = text[i++];
            if (k == '#') {
                c.id = take_name(text, i);
                if (c.id.empty()) return bad();
            } else if (k == '.') {
                c.classes.push_back(take_name(text, i));
                if (c.classes.back().empty()) return bad();
            } else if (k == '[') {
                std::string name = take_name(text, i);
                if (name.empty() || i >= text.size()) return bad();
                // Stays empty for [name]; [name=] gives an empty string, which the attribute must
                // then equal.
                std::optional<std::string> value;
                if (text[i] == '=') {
                    ++i;
                    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
                        char q = text[i++];
                        // Searching for the quote lets a value contain ']': [title="a]b"] gives
                        // a]b, and i lands on the closing bracket.
                        size_t end = text.find(q, i);
                        if (end == std::string_view::npos) return bad();
                        value = std::string(text.substr(i, end - i));
                        i = end + 1;
                    } else {
                        size_t end = text.find(']', i);
                        if (end == std::string_view::npos) return bad();
                        value = std::string(text.substr(i, end - i));
                        i = end;
                    }
                }
                if (i >= text.size() || text[i] != ']') return bad();
                ++i;
                c.attrs.emplace_back(std::move(name), std::move(value));
            } else {
                return bad();
            }
        }
        out.push_back(std::move(c));
    }
    // A '>' still pending here has no compound after it.
    if (out.empty() || combinator == '>') return bad();
    return out;
}

// Needs a non-empty selector, because size() - 1 would wrap around; parse doesn't return an empty
// one.
bool matches(const Selector& s, NodeId id, const Lookup& lookup) { return matches_from(s, s.size() - 1, id, lookup); }

}  // namespace ui::selector
