#pragma once
// Scripts evaluated in the page. `eval` fires and forgets; `eval_channel` gives the script a
// `send(value)` bound to this evaluation, whose values arrive here as JSON, in order, for as
// long as the page keeps the channel open. And the system clipboard, which the host keeps.
#include "base/result.h"
#include "ui/channel.h"

#include <nlohmann/json.hpp>

#include <string>

namespace ui {

void eval(std::string script);

struct Eval {
    uint64_t id = 0;
    Channel<base::Result<nlohmann::json>> messages;

    struct Next {
        Channel<base::Result<nlohmann::json>>::Next inner;
        bool await_ready() const { return inner.await_ready(); }
        bool await_suspend(Task::Handle h) const { return inner.await_suspend(h); }
        // The next value; an error once the script failed or its channel closed.
        base::Result<nlohmann::json> await_resume() const {
            auto m = inner.await_resume();
            if (!m) return base::fail("The page script's channel closed.");
            return std::move(*m);
        }
    };
    Next next() const { return Next{messages.next()}; }
};

// Keep the handle while messages are wanted; once it is dropped they are discarded.
Eval eval_channel(std::string script);

// Puts the text on the system clipboard; false when the host has none or it refused.
bool copy_text(const std::string& text);

}  // namespace ui
