#include "app/main/kit_http.h"

#include <algorithm>
#include <strings.h>

#include "desktop_kit/foundation/utf8.h"
#include "export/ffmpeg/http.h"

namespace quillora::kit {
namespace {

bool has_header(const quillora_export::http::Headers& headers, const char* name) {
    for (auto& h : headers)
        if (::strcasecmp(h.first.c_str(), name) == 0) return true;
    return false;
}

}  // namespace

std::optional<desktop_kit::http::Response> http(desktop_kit::http::Request r) {
    namespace web = quillora_export::http;
    web::Config config = web::config();
    config.error_status_fails = false;  // the library reads every status itself
    config.user_agent = std::move(r.user_agent);
    // A time-out of 0 would mean none at all.
    config.timeout = std::max(r.timeout, std::chrono::milliseconds(1));

    web::Request request{.url = std::move(r.url), .headers = std::move(r.headers)};
    if (r.method == desktop_kit::http::Method::Post) {
        request.method = "POST";
        // An empty "Content-Type" keeps the form type curl would give a bodiless POST away.
        if (!r.body) request.headers.emplace_back("Content-Type", "");
        else if (!has_header(request.headers, "Content-Type")) request.headers.emplace_back("Content-Type", "application/json");
        request.body = std::move(r.body);
    }

    auto answer = web::send(web::agent(std::move(config)), request, max_body);
    if (!answer || answer->status < 0 || answer->status > 65535 || !desktop_kit::utf8::valid(answer->body))
        return std::nullopt;
    return desktop_kit::http::Response{std::move(answer->body), static_cast<uint16_t>(answer->status)};
}

}  // namespace quillora::kit
