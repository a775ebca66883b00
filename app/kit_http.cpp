#include "app/kit_http.h"

#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <strings.h>

#include "base/process.h"
#include "desktop_kit/utf8.h"

namespace quillora::kit {
namespace {

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Body {
    std::string text;
    bool too_big = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto& body = *static_cast<Body*>(user);
    size_t n = size * count;
    if (body.text.size() + n > max_body) {
        body.too_big = true;
        return 0;  // makes curl stop with a write error
    }
    body.text.append(data, n);
    return n;
}

bool has_header(const desktop_kit::http::Request& r, const char* name) {
    for (auto& h : r.headers)
        if (::strcasecmp(h.first.c_str(), name) == 0) return true;
    return false;
}

}  // namespace

std::optional<desktop_kit::http::Response> http(desktop_kit::http::Request r) {
    static std::once_flag once;
    std::call_once(once, [] {
        base::process::ignore_sigpipe();
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });

    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) return std::nullopt;
    CURL* c = curl.get();

    // User-Agent first, then the caller's headers in order.
    curl_slist* list = nullptr;
    auto add = [&](const std::string& line) {
        if (curl_slist* l = curl_slist_append(list, line.c_str())) list = l;
    };
    add("User-Agent: " + r.user_agent);
    for (auto& [name, value] : r.headers) add(name + ": " + value);
    const bool post = r.method == desktop_kit::http::Method::Post;
    if (post) {
        // An empty "Content-Type:" removes the form type curl would add to a bodiless POST.
        if (r.body && !has_header(r, "Content-Type")) add("Content-Type: application/json");
        else if (!r.body) add("Content-Type:");
        // Send at once rather than waiting for the server to ask for the body.
        add("Expect:");
    }
    std::unique_ptr<curl_slist, CurlFree> headers(list);

    Body body;
    // A time-out of 0 would mean none at all to curl.
    long timeout_ms = std::max<long>(1, static_cast<long>(r.timeout.count()));
    curl_easy_setopt(c, CURLOPT_URL, r.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Only web addresses: a file:// or other scheme, given or redirected to, is refused.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    if (post) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        const std::string& data = r.body ? *r.body : std::string();
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
        curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, data.c_str());
    }

    if (curl_easy_perform(c) != CURLE_OK || body.too_big) return std::nullopt;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status < 0 || status > 65535 || !desktop_kit::utf8::valid(body.text)) return std::nullopt;
    return desktop_kit::http::Response{std::move(body.text), static_cast<uint16_t>(status)};
}

}  // namespace quillora::kit
