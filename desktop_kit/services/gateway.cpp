#include "desktop_kit/services/gateway.h"

#include <cstdlib>

#include "base/text.h"
#include "desktop_kit/foundation/addresses.h"

namespace desktop_kit::gateway {

std::string base() {
    const char* set = std::getenv("QUILLORA_GATEWAY_URL");
    std::string_view chosen = set && *set ? std::string_view(set) : addresses::gateway;
    chosen = base::text::trim(chosen);
    while (chosen.ends_with('/')) chosen.remove_suffix(1);
    return std::string(chosen);
}

bool usable(std::string_view address) {
    auto lower = base::text::lower(address);
    std::string_view rest = lower;
    if (rest.starts_with("https://")) return rest.size() > 8;
    if (!rest.starts_with("http://")) return false;
    rest.remove_prefix(7);
    // The host ends at the port, the path, a query or a fragment; "user@" in front would let
    // "http://localhost@elsewhere" pass.
    std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    if (host.find('@') != std::string_view::npos) return false;
    if (host.starts_with("[::1]")) return host.size() == 5 || host[5] == ':';
    host = host.substr(0, host.find(':'));
    return host == "127.0.0.1" || host == "localhost";
}

}  // namespace desktop_kit::gateway
