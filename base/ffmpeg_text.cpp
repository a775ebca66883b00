/*
 * Takes what lies between the first "Duration: " and the next comma and reads it as three
 * colon-separated numbers, summed to seconds.
 */
#include "base/ffmpeg_text.h"

#include <charconv>
#include <system_error>

#include "base/text.h"

namespace base::ffmpeg_text {

namespace {

// A decimal floating-point number with an optional sign, the whole text and nothing else.
std::optional<double> decimal(std::string_view s) {
    // from_chars takes a minus but no plus, so a plus is dropped here; "+-5" would then pass as -5
    // and is refused.
    if (s.starts_with('+')) {
        s.remove_prefix(1);
        if (s.starts_with('-')) return std::nullopt;
    }
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<double> duration(std::string_view text) {
    constexpr std::string_view marker = "Duration: ";
    size_t at = text.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(at + marker.size());
    rest = base::text::trim(rest.substr(0, rest.find(',')));
    double parts[3];
    for (double& part : parts) {
        size_t colon = rest.find(':');
        auto v = decimal(rest.substr(0, colon));
        if (!v) return std::nullopt;
        part = *v;
        // A part without a colon after it must be the third: "01:02" is refused, while
        // "00:01:02.50" gives 0 + 60 + 2.5 = 62.5.
        if (colon == std::string_view::npos) {
            if (&part != &parts[2]) return std::nullopt;
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

}  // namespace base::ffmpeg_text
