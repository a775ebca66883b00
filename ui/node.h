#pragma once
// Markup as values: what a component's render returns and the runtime mounts into the page.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace ui {

using NodeId = uint64_t;

namespace detail {
struct Instance;
struct Body;
}  // namespace detail

// One event as the page reports it; only the fields of its kind are filled.
struct Event {
    std::string type;                  // "click", "input", "keydown", "error", ...
    NodeId target = 0;                 // the element the event was aimed at
    std::string value;                 // input, change: the control's value text
    bool checked = false;              // input, change: a checkbox's state after the person's action
    std::vector<std::string> files;    // change of a file input, drop: the chosen or dropped paths
    std::string key;                   // keydown: the named key ("Escape", "Enter", "a")
    bool repeat = false;               // keydown: held down and repeating
    double client_x = 0, client_y = 0; // mouse events: the pointer in window coordinates
    double offset_x = 0, offset_y = 0; // mouse events: the pointer from the target's top-left corner
    double offset_width = 0, offset_height = 0;  // mouse events: the target's size
    int button = 0;                    // mouse events: 0 the primary button, 1 the middle, 2 the secondary

    bool stopped = false;
    // Handlers of the elements further up are not run for this event.
    void stop_propagation() { stopped = true; }
};

// The page node of an element that has just been attached.
struct Mounted {
    NodeId id = 0;
    // Asks the page to give the element the keyboard focus; a refusal goes unreported.
    void focus() const;
};

struct Attr {
    std::string name;
    std::string value;
    bool operator==(const Attr&) const = default;
};

struct Listener {
    std::string event;
    std::function<void(Event&)> run;
    std::weak_ptr<detail::Instance> scope;  // the component whose render made it
    bool prevent_default = false;           // the page suppresses the browser's own action
};

struct Node {
    enum class Kind : uint8_t { Empty, Text, Element, Component, Fragment };
    Kind kind = Kind::Empty;
    std::string key;  // siblings with keys keep their identity when the list is reordered
    std::shared_ptr<const detail::Body> body;
    // By identity: children handed down again unchanged compare equal.
    bool operator==(const Node&) const = default;
};

struct Element {
    const char* tag = "div";
    std::vector<Attr> attrs;
    std::vector<Listener> listeners;  // "mounted" among them, with a Mounted handed over as id
    std::vector<Node> children;
};

struct Component {
    void (*type)() = nullptr;  // the render function: a component's identity
    std::shared_ptr<const void> props;
    bool (*same)(const void*, const void*) = nullptr;  // null: re-render with every parent render
    Node (*render)(void (*)(), const void*) = nullptr;
};

namespace detail {
struct Body {
    std::string text;              // Text
    Element element;               // Element
    Component component;           // Component
    std::vector<Node> children;    // Fragment
};
Node make(Node::Kind kind, Body body, std::string key);
std::weak_ptr<Instance> current_scope();  // declared again in ui/current.h
}  // namespace detail

Node text(std::string text);
Node fragment(std::vector<Node> children, std::string key = {});

template <class... N>
Node fragment_of(N&&... nodes) {
    std::vector<Node> children;
    (children.push_back(std::forward<N>(nodes)), ...);
    return fragment(std::move(children));
}

// A component: a function of its properties. With an `operator==` on the properties it is
// memoised: a parent's render leaves it alone while the properties compare equal.
template <class P>
Node component(Node (*render)(const P&), std::type_identity_t<P> props, std::string key = {}) {
    Component c;
    c.type = reinterpret_cast<void (*)()>(render);
    c.props = std::make_shared<const P>(std::move(props));
    if constexpr (std::equality_comparable<P>)
        c.same = [](const void* a, const void* b) { return *static_cast<const P*>(a) == *static_cast<const P*>(b); };
    c.render = [](void (*fn)(), const void* p) {
        return reinterpret_cast<Node (*)(const P&)>(fn)(*static_cast<const P*>(p));
    };
    return detail::make(Node::Kind::Component, detail::Body{.component = std::move(c)}, std::move(key));
}

// A component without properties renders again only when a signal it read changes.
Node component(Node (*render)(), std::string key = {});

}  // namespace ui
