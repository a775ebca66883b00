#pragma once
// Hooks: per-component state kept across renders. Call them unconditionally, in the same order
// at every render of a component; each call owns one slot of that component.
#include "ui/node.h"
#include "ui/scheme.h"
#include "ui/signal.h"
#include "ui/task.h"

#include <functional>
#include <memory>
#include <typeinfo>

namespace ui {

namespace detail {
// The current component's next slot; `make` fills it at the first render.
void* next_slot(const std::type_info& type, const std::function<std::shared_ptr<void>()>& make);
bool first_render();
void add_effect(std::function<void()> run);
void add_drop(std::function<void()> run);
void provide(const std::type_info& type, std::shared_ptr<void> value);
const void* find_context(const std::type_info& type);
[[noreturn]] void missing_context(const std::type_info& type);
std::shared_ptr<SchemeRoutes> current_routes();
}  // namespace detail

// A value made at the first render and kept for the component's life.
template <class F>
auto& use_once(F init) {
    using T = std::decay_t<std::invoke_result_t<F&>>;
    void* p = detail::next_slot(typeid(T), [&] { return std::shared_ptr<void>(std::make_shared<T>(init())); });
    return *static_cast<T*>(p);
}

// A signal owned by the component. The initial value is a value, or a function that makes it
// (run at the first render only). A string literal makes a signal of std::string.
template <class V>
auto use_signal(V initial) {
    if constexpr (std::is_invocable_v<V&>) {
        using T = std::decay_t<std::invoke_result_t<V&>>;
        return use_once([&] { return Signal<T>(initial()); });
    } else if constexpr (std::is_same_v<V, const char*> || std::is_same_v<V, char*>) {
        return use_once([&] { return Signal<std::string>(initial); });
    } else {
        return use_once([&] { return Signal<V>(std::move(initial)); });
    }
}

// A derived value; `compute` (taken at the first render) runs again when a signal it read
// changes, and readers of the memo run again only when the result differs.
template <class F>
auto use_memo(F compute) {
    using T = std::decay_t<std::invoke_result_t<F&>>;
    return use_once([&] { return Memo<T>::create(std::move(compute)); });
}

// Runs `run` (taken at the first render) after the render pass that created it has reached the
// page, and again after any render pass that follows a change of a signal it read. Effects
// run in the order in which they were created.
template <class F>
void use_effect(F run) {
    if (detail::first_render()) detail::add_effect(std::move(run));
}

// Starts a task at the first render; it is cancelled when the component goes away.
template <class F>
void use_task(F make) {
    if (detail::first_render()) spawn(std::move(make));
}

// Runs `run` (taken at the first render) when the component goes away, after its tasks are
// cancelled. Clean-ups of children run before their parent's.
template <class F>
void use_drop(F run) {
    if (detail::first_render()) detail::add_drop(std::move(run));
}

// Offers `value` to every descendant asking for its type; made at the first render.
template <class T>
T provide_context(T value) {
    return use_once([&] {
        detail::provide(typeid(T), std::make_shared<T>(value));
        return value;
    });
}

// The value the nearest ancestor provides for this type (looked up at the first render).
// Asking for a type nobody provides is a fault of the program and ends it.
template <class T>
T use_context() {
    return use_once([] {
        const void* p = detail::find_context(typeid(T));
        if (!p) detail::missing_context(typeid(T));
        return *static_cast<const T*>(p);
    });
}

namespace detail {
template <class T>
struct Provided {
    T value;
    Node child;
};
template <class T>
Node render_provided(const Provided<T>& p) {
    provide_context(p.value);
    return p.child;
}
}  // namespace detail

// `child` with `value` provided to it and its descendants, as a screen's test often needs.
template <class T>
Node provide(T value, Node child) {
    return component(detail::render_provided<T>, detail::Provided<T>{std::move(value), std::move(child)});
}

// Routes the scheme's requests under `name` to `handler` from the first render until the
// component goes away.
template <class F>
void use_route(std::string name, F handler) {
    if (!detail::first_render()) return;
    std::shared_ptr<SchemeRoutes> routes = detail::current_routes();
    add_route(*routes, name, SchemeHandler(std::move(handler)));
    detail::add_drop([routes, name] { remove_route(*routes, name); });
}

}  // namespace ui
