/*
 * Builds web requests and passes them to the application's transport. All six functions end in the
 * send() that takes a record: get() calls it with no headers or body, and get_ok() reduces the
 * answer of get() to its body. The forms without a record look it up with app::app() and forward
 * to their counterparts.
 */
#include "desktop_kit/foundation/http.h"

#include "desktop_kit/foundation/app.h"

namespace desktop_kit::http {

std::optional<Response> send(const app::App* app, Method method, std::string url, std::string_view purpose,
                             Headers headers, std::optional<std::string> body, std::chrono::milliseconds timeout) {
    // Tests the function as well as the record, since calling an empty std::function throws.
    if (!app || !app->http) return std::nullopt;
    // The record's views are joined into strings of the request's own, which then moves into the
    // transport.
    Request r{
        .method = method,
        .url = std::move(url),
        .user_agent = std::string(app->id) + "/" + std::string(app->version) + " (" + std::string(purpose) + ")",
        .headers = std::move(headers),
        .body = std::move(body),
        .timeout = timeout,
    };
    return app->http(std::move(r));
}

std::optional<Response> get(const app::App* app, std::string url, std::string_view purpose,
                            std::chrono::milliseconds timeout) {
    return send(app, Method::Get, std::move(url), purpose, {}, std::nullopt, timeout);
}

std::optional<std::string> get_ok(const app::App* app, std::string url, std::string_view purpose,
                                  std::chrono::milliseconds timeout) {
    auto r = get(app, std::move(url), purpose, timeout);
    // A redirect such as 301 counts as none here, while a 2xx answer with an empty body gives an
    // empty string.
    if (!r || r->status < 200 || r->status > 299) return std::nullopt;
    return std::move(r->body);
}

std::optional<Response> send(Method method, std::string url, std::string_view purpose, Headers headers,
                             std::optional<std::string> body, std::chrono::milliseconds timeout) {
    // The record is looked up at each call, so requests made before it is set give none and later
    // ones go through.
    return send(app::app(), method, std::move(url), purpose, std::move(headers), std::move(body), timeout);
}

std::optional<Response> get(std::string url, std::string_view purpose, std::chrono::milliseconds timeout) {
    return get(app::app(), std::move(url), purpose, timeout);
}

std::optional<std::string> get_ok(std::string url, std::string_view purpose, std::chrono::milliseconds timeout) {
    return get_ok(app::app(), std::move(url), purpose, timeout);
}

}  // namespace desktop_kit::http
