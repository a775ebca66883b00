/*
 * Builds the values a render returns. The add overloads sort their arguments into an Element under
 * construction, or into the key kept beside it, and finish seals both into a Node whose shared
 * body is const. Text, fragments and components pass through the same make, which moves the filled
 * Body in.
 */
#include "ui/html.h"

#include "ui/detail.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace ui {

namespace detail {

Node make(Node::Kind kind, Body body, std::string key) {
    return Node{kind, std::move(key), std::make_shared<const Body>(std::move(body))};
}

// The page's setAttribute refuses other names, and one refusal would stop a whole patch list.
static bool valid_name(std::string_view name) {
    // The casts matter: isalpha and isalnum are undefined for negative values, which a plain char
    // can hold. data-id passes; 2x doesn't.
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.';
    });
}

void add(Element& e, std::string&, Attr a) {
    if (!valid_name(a.name)) {
        std::fprintf(stderr, "ui: the attribute name \"%s\" can't be used; it was left out.\n", a.name.c_str());
        return;
    }
    e.attrs.push_back(std::move(a));
}
void add(Element& e, std::string& key, std::optional<Attr> a) {
    if (a) add(e, key, std::move(*a));
}
void add(Element& e, std::string&, Listener l) { e.listeners.push_back(std::move(l)); }
void add(Element&, std::string& key, Key k) { key = std::move(k.text); }
void add(Element& e, std::string&, PreventDefault p) {
    // Marks the first listener for the event; with none yet, leaves an entry without a handler for
    // finish to fold.
    for (Listener& l : e.listeners)
        if (l.event == p.event) {
            l.prevent_default = true;
            return;
        }
    e.listeners.push_back({std::move(p.event), nullptr, {}, true});
}
void add(Element& e, std::string& key, std::optional<PreventDefault> p) {
    if (p) add(e, key, std::move(*p));
}
void add(Element& e, std::string&, Node n) { e.children.push_back(std::move(n)); }
void add(Element& e, std::string&, std::vector<Node> nodes) { e.children.push_back(fragment(std::move(nodes))); }
void add(Element& e, std::string&, const char* text) { e.children.push_back(ui::text(text)); }
void add(Element& e, std::string&, std::string text) { e.children.push_back(ui::text(std::move(text))); }
void add(Element& e, std::string&, std::string_view text) { e.children.push_back(ui::text(std::string(text))); }

Node finish(Element e, std::string key) {
    // A prevent_default given before its handler: fold the handler-less entry into the handler.
    for (size_t i = 0; i < e.listeners.size(); ++i) {
        if (e.listeners[i].run) continue;
        for (size_t j = i + 1; j < e.listeners.size(); ++j)
            if (e.listeners[j].event == e.listeners[i].event) {
                e.listeners[j].prevent_default = true;
                // With the bare entry at 0, erasing it moves the next one into its place; i wraps
                // below zero and the loop's ++i brings it back to 0, so that one is examined too.
                e.listeners.erase(e.listeners.begin() + long(i--));
                break;
            }
    }
    return make(Node::Kind::Element, Body{.element = std::move(e)}, std::move(key));
}

}  // namespace detail

Node text(std::string text) { return detail::make(Node::Kind::Text, detail::Body{.text = std::move(text)}, {}); }

Node fragment(std::vector<Node> children, std::string key) {
    return detail::make(Node::Kind::Fragment, detail::Body{.children = std::move(children)}, std::move(key));
}

Node component(Node (*render)(), std::string key) {
    Component c;
    c.type = reinterpret_cast<void (*)()>(render);
    c.same = [](const void*, const void*) { return true; };
    // The pointer must regain its real type before the call; calling through another function type
    // is undefined.
    c.render = [](void (*fn)(), const void*) { return reinterpret_cast<Node (*)()>(fn)(); };
    return detail::make(Node::Kind::Component, detail::Body{.component = std::move(c)}, std::move(key));
}

std::string number(double v) {
    if (!std::isfinite(v)) return "0";
    // Negative zero compares equal to 0 as well, so it never comes out as -0.
    if (v == 0) return "0";
    char buf[32];
    // Gives the shortest digits that read back as the same double, whatever the locale, and no
    // terminating zero: r.ptr marks the end.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace ui
