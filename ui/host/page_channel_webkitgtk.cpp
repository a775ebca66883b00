// The page's side of the conversation: scripts in order, and what the page posts back.
#include "ui/host/window_gtk.h"

#include "ui/patch.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace ui::host {

namespace {

// What an evaluation's end needs to know.
struct Done {
    std::weak_ptr<Window> w;
    uint64_t eval;
    bool messages;
};

void on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Done> done(static_cast<Done*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value) g_object_unref(value);
    if (!error) return;
    std::string text = error->message;
    g_error_free(error);
    auto w = done->w.lock();
    if (!w || w->destroyed) return;
    if (!done->messages) {
        std::fprintf(stderr, "ui host: a page script failed: %s\n", text.c_str());
        return;
    }
    eval_failed(*w->rt, done->eval, text);
    step(*w);
}

void evaluate(Window& w, std::string script, uint64_t eval, bool messages) {
    webkit_web_view_evaluate_javascript(w.view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, on_evaluated, new Done{w.self, eval, messages});
}

// Scripts run in order; a script with a back channel finds send() in scope and runs in an
// async function, so it may wait with `await`; its exceptions, before or after a wait, come
// back as the evaluation's failure.
std::string wrap(uint64_t eval, const std::string& script, bool messages) {
    if (!messages) return script + "\n;void 0";
    std::string id = std::to_string(eval);
    return "{ const send = window.quillora.sender(" + id + ");\n(async () => {\n" + script +
           "\n})().catch((e) => window.quillora.failed(" + id + ", e)); }\nvoid 0";
}

void take_message(Window* w, const std::string& text) {
    if (w->destroyed || !w->rt) return;
    auto m = nlohmann::json::parse(text, nullptr, false);
    if (!m.is_object() || !m.contains("kind") || !m["kind"].is_string()) return;
    std::string kind = m["kind"];
    if (kind == "ready") {
        w->ready = true;
        auto waiting = std::move(w->waiting);
        w->waiting.clear();
        for (auto& script : waiting) evaluate(*w, std::move(script.text), script.eval, script.messages);
        page_came_up(*w);
        return;
    }
    if (kind == "event") {
        auto event = event_from_json(text);
        if (!event) {
            std::fprintf(stderr, "ui host: %s\n", event.error().text.c_str());
            return;
        }
        if (m.value("file", false)) event->files = w->chosen;
        dispatch(*w->rt, std::move(*event));
        step(*w);  // tasks the handlers started or woke
        return;
    }
    if (kind == "modal") {
        mute_tooltip(*w);
        return;
    }
    uint64_t eval = m.value("eval", uint64_t{0});
    if (kind == "message")
        deliver(*w->rt, eval, m.value("value", std::string("null")));
    else if (kind == "failed")
        eval_failed(*w->rt, eval, m.value("error", std::string()));
    else if (kind == "closed")
        eval_closed(*w->rt, eval);
    else
        return;
    step(*w);
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    char* raw = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    std::string text = raw ? raw : "";
    g_free(raw);
    // Any script in the page can post here; a message of the wrong shape must not end the program.
    try {
        take_message(static_cast<Window*>(data), text);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ui host: a page message was refused: %s\n", e.what());
    }
}

}  // namespace

void send_script(Window& w, std::string script) {
    if (w.ready)
        evaluate(w, std::move(script), 0, false);
    else
        w.waiting.push_back({std::move(script)});
}

void evaluate_script(Window& w, uint64_t eval, const std::string& script, bool messages) {
    std::string text = wrap(eval, script, messages);
    if (w.ready)
        evaluate(w, std::move(text), eval, messages);
    else
        w.waiting.push_back({std::move(text), eval, messages});
}

void listen_to_page(WebKitUserContentManager* content, Window& w) {
    webkit_user_content_manager_register_script_message_handler(content, "quillora");
    g_signal_connect(content, "script-message-received::quillora", G_CALLBACK(on_message), &w);
}

}  // namespace ui::host
