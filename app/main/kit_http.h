#pragma once
// The application's transport for the in-house library's web requests, over the application's
// one web client (base/http) with the shared configuration (export/ffmpeg/http).
#include <cstddef>
#include <optional>

#include "desktop_kit/foundation/http.h"

namespace quillora::kit {

// Bodies larger than this are refused rather than held in memory.
inline constexpr size_t max_body = 16u << 20;

// One request, blocking: TLS checked against the system's certificates, redirects followed
// (at most 10, to http and https only), proxies from the usual variables, the request's
// time-out over the whole exchange. Any status comes back as a Response; no connection, a
// time-out, too many redirects, a body over max_body or a body that is not UTF-8 give none.
std::optional<desktop_kit::http::Response> http(desktop_kit::http::Request request);

}  // namespace quillora::kit
