#pragma once
// A callback handed down as a property: compared by identity, so a memoised child renders
// again only when it is given another callback, and run in the scope of the component that
// made it (tasks it spawns belong to that component).
#include "ui/current.h"
#include "ui/node.h"

#include <functional>
#include <memory>

namespace ui {

template <class Sig>
struct Callback;

template <class R, class... A>
struct Callback<R(A...)> {
    Callback() = default;
    template <class F>
        requires std::is_invocable_r_v<R, F&, A...> && (!std::is_same_v<std::decay_t<F>, Callback>)
    Callback(F f) : body(std::make_shared<const Body>(Body{std::move(f), detail::current_scope()})) {}

    R operator()(A... args) const {
        if (!body) return R();
        detail::ScopeGuard scope(body->scope);
        return body->fn(std::forward<A>(args)...);
    }
    explicit operator bool() const { return body != nullptr; }
    bool operator==(const Callback& other) const { return body == other.body; }

    struct Body {
        std::function<R(A...)> fn;
        std::weak_ptr<detail::Instance> scope;
    };
    std::shared_ptr<const Body> body;
};

}  // namespace ui
