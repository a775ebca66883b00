#include "app/mcp/figures.h"

#include <charconv>
#include <cmath>

namespace quillora::mcp::figures {

double round2(double value) { return std::round(value * 100) / 100; }

std::string shortest(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : value < 0 ? "-inf" : "inf";
    // The fixed form of a double needs at most 309 digits before the point and 17 after.
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) return std::to_string(value);
    return std::string(buffer, end);
}

}  // namespace quillora::mcp::figures
