/*
 * Looks up regions in the fixed table and asks the gateway which are closed. fetch_closed hands
 * the answer's body to parse_closed, and a failed request gives the same empty list as no closed
 * region.
 */
#include "desktop_kit/services/region.h"

#include <nlohmann/json.hpp>

#include "base/json_dom.h"
#include "base/text.h"
#include "desktop_kit/foundation/app.h"
#include "desktop_kit/services/gateway.h"

namespace desktop_kit::region {

const Region* find(std::string_view id) {
    // The result points into the constant table, so it stays valid and must not be freed.
    id = base::text::trim(id);
    for (auto& r : REGIONS)
        if (r.id == id) return &r;
    return nullptr;
}

std::vector<std::string> parse_closed(std::string_view answer) {
    std::vector<std::string> closed;
    auto parsed = base::json::parse_dom(answer);
    if (!parsed || !parsed->is_object()) return closed;
    const nlohmann::json& json = *parsed;
    auto regions = json.find("regions");
    if (regions == json.end() || !regions->is_array()) return closed;
    for (auto& r : *regions) {
        // A malformed entry is skipped without losing the others.
        if (!r.is_object()) continue;
        auto available = r.find("available");
        auto id = r.find("id");
        // The type tests must precede get, which throws on a mismatch. An "available" that is
        // missing, null or 0 does not count as closed.
        if (available != r.end() && available->is_boolean() && !available->get<bool>() && id != r.end() && id->is_string())
            closed.push_back(id->get<std::string>());
    }
    return closed;
}

std::vector<std::string> fetch_closed(const app::App* app, std::string_view gateway) {
    auto body = http::get_ok(app, std::string(gateway) + "/v1/regions", "regions", std::chrono::seconds(10));
    if (!body) return {};
    return parse_closed(*body);
}

std::vector<std::string> fetch_closed() {
    const std::string base = gateway::base();
    if (!gateway::usable(base)) return {};
    return fetch_closed(app::app(), base);
}

}  // namespace desktop_kit::region
