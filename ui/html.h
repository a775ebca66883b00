#pragma once
// Elements and attributes. Arguments of an element are taken in any order: attributes,
// handlers, a key, child nodes, texts and lists of nodes. Texts and attribute values are
// plain strings that the page sets as text, never parses as markup.
#include "ui/node.h"

#include <optional>
#include <string>
#include <string_view>

namespace ui {

struct Key {
    std::string text;
};
inline Key key(std::string text) { return {std::move(text)}; }

// The page suppresses the browser's own action for this event on the element.
struct PreventDefault {
    std::string event;
};
inline PreventDefault prevent_default(std::string event) { return {std::move(event)}; }

// Shortest text that reads back to the same number: 12.5, 12, 0.1.
std::string number(double v);

namespace detail {
void add(Element& e, std::string& key, Attr a);
void add(Element& e, std::string& key, std::optional<Attr> a);
void add(Element& e, std::string& key, Listener l);
void add(Element& e, std::string& key, Key k);
void add(Element& e, std::string& key, PreventDefault p);
void add(Element& e, std::string& key, std::optional<PreventDefault> p);
void add(Element& e, std::string& key, Node n);
void add(Element& e, std::string& key, std::vector<Node> nodes);
void add(Element& e, std::string& key, const char* text);
void add(Element& e, std::string& key, std::string text);
void add(Element& e, std::string& key, std::string_view text);
Node finish(Element e, std::string key);

template <class F>
std::function<void(Event&)> event_handler(F f) {
    if constexpr (std::is_invocable_v<F&, Event&>)
        return [f = std::move(f)](Event& e) mutable { f(e); };
    else
        return [f = std::move(f)](Event&) mutable { f(); };
}
}  // namespace detail

// Any element by its tag name; `tag` must be a literal that outlives the program.
template <class... A>
Node element(const char* tag, A&&... args) {
    Element e{.tag = tag};
    e.children.reserve(sizeof...(A));
    std::string key;
    (detail::add(e, key, std::forward<A>(args)), ...);
    return detail::finish(std::move(e), std::move(key));
}

#define QUILLORA_UI_ELEMENT(fn, tag) \
    template <class... A>            \
    Node fn(A&&... args) { return element(tag, std::forward<A>(args)...); }
QUILLORA_UI_ELEMENT(div, "div")
QUILLORA_UI_ELEMENT(span, "span")
QUILLORA_UI_ELEMENT(nav, "nav")
QUILLORA_UI_ELEMENT(header, "header")
QUILLORA_UI_ELEMENT(main, "main")
QUILLORA_UI_ELEMENT(aside, "aside")
QUILLORA_UI_ELEMENT(section, "section")
QUILLORA_UI_ELEMENT(h1, "h1")
QUILLORA_UI_ELEMENT(h2, "h2")
QUILLORA_UI_ELEMENT(h3, "h3")
QUILLORA_UI_ELEMENT(p, "p")
QUILLORA_UI_ELEMENT(ul, "ul")
QUILLORA_UI_ELEMENT(li, "li")
QUILLORA_UI_ELEMENT(button, "button")
QUILLORA_UI_ELEMENT(label, "label")
QUILLORA_UI_ELEMENT(input, "input")
QUILLORA_UI_ELEMENT(select, "select")
QUILLORA_UI_ELEMENT(option, "option")
QUILLORA_UI_ELEMENT(kbd, "kbd")
QUILLORA_UI_ELEMENT(strong, "strong")
QUILLORA_UI_ELEMENT(small, "small")
QUILLORA_UI_ELEMENT(pre, "pre")
QUILLORA_UI_ELEMENT(code, "code")
QUILLORA_UI_ELEMENT(video, "video")
QUILLORA_UI_ELEMENT(audio, "audio")
QUILLORA_UI_ELEMENT(svg, "svg")
QUILLORA_UI_ELEMENT(path, "path")
QUILLORA_UI_ELEMENT(style, "style")
#undef QUILLORA_UI_ELEMENT

inline Attr attr(std::string name, std::string value) { return {std::move(name), std::move(value)}; }
inline Attr data(std::string_view name, std::string value) { return {"data-" + std::string(name), std::move(value)}; }
inline Attr cls(std::string v) { return {"class", std::move(v)}; }
inline Attr id(std::string v) { return {"id", std::move(v)}; }
inline Attr title(std::string v) { return {"title", std::move(v)}; }
inline Attr type(std::string v) { return {"type", std::move(v)}; }
inline Attr accept(std::string v) { return {"accept", std::move(v)}; }
inline Attr tabindex(std::string v) { return {"tabindex", std::move(v)}; }
inline Attr tabindex(int v) { return {"tabindex", std::to_string(v)}; }
inline Attr inline_style(std::string v) { return {"style", std::move(v)}; }
inline Attr src(std::string v) { return {"src", std::move(v)}; }
inline Attr value(std::string v) { return {"value", std::move(v)}; }
inline Attr value(double v) { return {"value", number(v)}; }
inline Attr min(double v) { return {"min", number(v)}; }
inline Attr max(double v) { return {"max", number(v)}; }
inline Attr step(double v) { return {"step", number(v)}; }

// Attributes that are there or not.
inline std::optional<Attr> flag(std::string name, bool on) {
    if (!on) return std::nullopt;
    return Attr{std::move(name), ""};
}
inline std::optional<Attr> disabled(bool on) { return flag("disabled", on); }
inline std::optional<Attr> hidden(bool on) { return flag("hidden", on); }
inline std::optional<Attr> checked(bool on) { return flag("checked", on); }
inline std::optional<Attr> selected(bool on) { return flag("selected", on); }
inline std::optional<Attr> multiple(bool on) { return flag("multiple", on); }

// Handlers take the event or nothing: on_click([=] { ... }), on_keydown([=](ui::Event& e) { ... }).
template <class F>
Listener on(std::string event, F f) {
    return {std::move(event), detail::event_handler(std::move(f)), detail::current_scope()};
}
template <class F> Listener on_click(F f) { return on("click", std::move(f)); }
template <class F> Listener on_dblclick(F f) { return on("dblclick", std::move(f)); }
template <class F> Listener on_mousedown(F f) { return on("mousedown", std::move(f)); }
template <class F> Listener on_mousemove(F f) { return on("mousemove", std::move(f)); }
template <class F> Listener on_mouseup(F f) { return on("mouseup", std::move(f)); }
template <class F> Listener on_input(F f) { return on("input", std::move(f)); }
template <class F> Listener on_change(F f) { return on("change", std::move(f)); }
template <class F> Listener on_keydown(F f) { return on("keydown", std::move(f)); }
template <class F> Listener on_error(F f) { return on("error", std::move(f)); }
template <class F> Listener on_loadedmetadata(F f) { return on("loadedmetadata", std::move(f)); }
template <class F> Listener on_contextmenu(F f) { return on("contextmenu", std::move(f)); }
// Entering and leaving an element reach that element's handler only: a pointer moving between
// children is no leave of their parent.
template <class F> Listener on_mouseenter(F f) { return on("mouseenter", std::move(f)); }
template <class F> Listener on_mouseleave(F f) { return on("mouseleave", std::move(f)); }
// Files dragged from the desktop; a drop's `files` are their real paths.
template <class F> Listener on_dragover(F f) { return on("dragover", std::move(f)); }
template <class F> Listener on_dragleave(F f) { return on("dragleave", std::move(f)); }
template <class F> Listener on_drop(F f) { return on("drop", std::move(f)); }

// Runs once when the element is attached to the page, with its node.
template <class F>
Listener on_mounted(F f) {
    return {"mounted", [f = std::move(f)](Event& e) mutable { f(Mounted{e.target}); },
            detail::current_scope()};
}

}  // namespace ui
