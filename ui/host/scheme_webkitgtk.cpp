// The "quillora:" scheme: "/" is the page itself, every other path goes to the runtime's routes,
// whose answers may come later and from any thread.
#include "ui/host/window_gtk.h"

#include "ui/scheme.h"

#include <libsoup/soup.h>

#include <cstring>

namespace ui::host {

extern const char* const page_script;

namespace {

// `media`: where the page's media elements find its own paths (an address without quotes).
std::string page_html(const std::string& media) {
    return "<!DOCTYPE html><html data-media=\"" + media +
           "\"><head><meta charset=\"utf-8\"></head><body><div id=\"root\"></div><script>" + page_script +
           "</script></body></html>";
}

// Finishes a request on the UI thread, where WebKit wants it.
struct Finish {
    WebKitURISchemeRequest* request;
    SchemeResponse response;
};

gboolean finish(gpointer data) {
    std::unique_ptr<Finish> f(static_cast<Finish*>(data));
    auto* body = new std::string(std::move(f->response.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer s) { delete static_cast<std::string*>(s); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    g_bytes_unref(bytes);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(f->response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : f->response.headers) {
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
            webkit_uri_scheme_response_set_content_type(response, value.c_str());
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(f->request, response);
    g_object_unref(response);
    g_object_unref(f->request);
    return G_SOURCE_REMOVE;
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    auto w = static_cast<std::shared_ptr<SchemeSlot>*>(data)->get()->lock();
    std::string path = webkit_uri_scheme_request_get_path(request);
    g_object_ref(request);
    Responder respond([request](SchemeResponse response) {
        g_idle_add(finish, new Finish{request, std::move(response)});
    });
    if (path == "/" || path == "/index.html") {
        // A page made ahead of time starts its process on an empty page until its window comes.
        if (!w)
            return respond({200, {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}},
                            "<!DOCTYPE html><html></html>"});
        std::string media = w->bridge ? bridge_base(*w->bridge) : "";
        respond({200, {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}}, page_html(media)});
        return;
    }
    if (!w || w->destroyed || !w->rt) return respond({404, {}, ""});
    SchemeRequest req;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    req.method = method ? method : "GET";
    req.path = path;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter it;
        soup_message_headers_iter_init(&it, headers);
        const char* name = nullptr;
        const char* value = nullptr;
        while (soup_message_headers_iter_next(&it, &name, &value)) req.headers.emplace_back(name, value);
    }
    answer(*routes(*w->rt), std::move(req), std::move(respond));
}

}  // namespace

void serve_scheme(WebKitWebContext* context, std::shared_ptr<SchemeSlot> slot) {
    webkit_web_context_register_uri_scheme(context, "quillora", on_request,
                                           new std::shared_ptr<SchemeSlot>(std::move(slot)),
                                           [](gpointer p) { delete static_cast<std::shared_ptr<SchemeSlot>*>(p); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // A secure origin of its own, so the page may use what browsers keep for secure pages and
    // fetch its own media across the scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, "quillora");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quillora");
    // Local too, so its media elements may play a take straight from its file: over a loopback
    // address WebKit's player downloads the file afresh on every load and holds a Play until
    // enough has come, and the sound output's clock stands as long again after it.
    webkit_security_manager_register_uri_scheme_as_local(security, "quillora");
}

}  // namespace ui::host
