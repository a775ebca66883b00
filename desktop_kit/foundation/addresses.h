#pragma once
// Where the maker's services live. Both sit under the reserved ".example" domain, so nothing
// real is ever contacted until the real addresses are filled in; tests pass a loopback base to
// the inner variants of the functions that use them.
#include <string_view>

namespace desktop_kit::addresses {

// The maker's web site: update feed, notices, app and contact pages. No trailing slash.
inline constexpr std::string_view site = "https://www.orvandel.example";
// The AI gateway: scheme and host, no trailing slash.
inline constexpr std::string_view gateway = "https://api.zuro.example";

}  // namespace desktop_kit::addresses
