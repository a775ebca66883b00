/*
 * Routes page requests to handlers by name and sees that each gets one answer. The route table is
 * shared under its mutex, while copies of a Responder share one State, whose atomic flag lets the
 * first answer through and drops later ones.
 */
#include "ui/scheme.h"

#include <atomic>

namespace ui {

struct Responder::State {
    std::function<void(SchemeResponse)> deliver;
    std::atomic<bool> done = false;
    // Runs when the last Responder copy goes, for instance after a handler returned without
    // answering or keeping one.
    ~State() {
        if (!done.exchange(true)) deliver({500, {}, "The request was dropped without an answer."});
    }
};

Responder::Responder(std::function<void(SchemeResponse)> deliver) : s_(std::make_shared<State>()) {
    s_->deliver = std::move(deliver);
}

void Responder::operator()(SchemeResponse response) const {
    if (!s_->done.exchange(true)) s_->deliver(std::move(response));
}

void add_route(SchemeRoutes& routes, std::string name, SchemeHandler handler) {
    std::lock_guard lock(routes.m);
    routes.routes[std::move(name)] = std::move(handler);
}

void remove_route(SchemeRoutes& routes, const std::string& name) {
    std::lock_guard lock(routes.m);
    routes.routes.erase(name);
}

void answer(SchemeRoutes& routes, SchemeRequest request, Responder respond) {
    std::string_view path = request.path;
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    std::string_view name = path.substr(0, path.find('/'));
    // A copy, so the handler survives its route being removed while it runs. For "/media/ab12.mp4"
    // the name is "media".
    SchemeHandler handler;
    {
        std::lock_guard lock(routes.m);
        auto it = routes.routes.find(name);
        if (it != routes.routes.end()) handler = it->second;
    }
    // The handler runs outside the lock: it may add or remove routes itself.
    if (!handler) return respond({404, {}, ""});
    handler(std::move(request), std::move(respond));
}

}  // namespace ui
