#pragma once
// The AI gateway's regions: the table, lookup by identifier, and which are closed just now.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace desktop_kit::app { struct App; }

namespace desktop_kit::region {

struct Region {
    std::string_view id;     // how the gateway and the application name it
    std::string_view flag;   // emoji
    std::string_view name;
    std::string_view label;  // flag, blank, name
};

inline constexpr std::array<Region, 3> REGIONS{{
    {"europe", "\U0001F1EA\U0001F1FA", "Europe", "\U0001F1EA\U0001F1FA Europe"},
    {"china", "\U0001F1E8\U0001F1F3", "China", "\U0001F1E8\U0001F1F3 China"},
    {"usa", "\U0001F1FA\U0001F1F8", "United States", "\U0001F1FA\U0001F1F8 United States"},
}};

// The entry whose id equals the text without surrounding white space (letter case counts).
const Region* find(std::string_view id);

// The ids of the gateway's answer whose "available" is exactly false, in its order; empty for
// an answer of any other shape.
std::vector<std::string> parse_closed(std::string_view answer);

// Asks the gateway's "/v1/regions" (10 s limit); empty when there is no 2xx answer or no record.
// Without arguments: at gateway::base(), and only when that address is usable.
std::vector<std::string> fetch_closed();
std::vector<std::string> fetch_closed(const app::App* app, std::string_view gateway);

}  // namespace desktop_kit::region
