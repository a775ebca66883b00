/*
 * Applies the look and playback settings of a take: background, frame, cursor, speed and noise
 * reduction. Each argument is optional, and an absent one leaves its field alone. Sizes and
 * strengths out of range are clamped, while a bad colour, aspect or speed refuses the whole call.
 * Where two arguments write the same field, the later one in the code wins.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "app/mcp/args.h"
#include "app/mcp/edit_values.h"
#include "app/mcp/edits.h"
#include "base/text.h"

namespace quillora::mcp::edits {
using quillora_core::project::Project;
namespace project_ns = quillora_core::project;

namespace {

// Compared with `==` below, which works because binary floating point holds all five exactly.
constexpr std::array<double, 5> speeds{1.0, 1.25, 1.5, 2.0, 3.0};

// "#" and three or six hex digits: what both the preview's style and the export's colour
// reading take, so a colour looks the same in both and nothing else reaches the page's style.
bool is_colour(std::string_view text) {
    if (text.size() != 4 && text.size() != 7) return false;
    if (text.front() != '#') return false;
    // The cast is needed because passing a negative `char` to `isxdigit` is undefined.
    for (char c : text.substr(1))
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

Answer set_style(const Json& arguments) {
    return edit_take(arguments, [&](Project& project) -> base::Result<void> {
        using namespace args::checked;
        auto& style = project.style;
        if (auto color = TRY(text(arguments, "background_color"))) {
            std::string trimmed(base::text::trim(*color));
            if (!is_colour(trimmed)) return base::fail("background_color is a colour like #18181b, not " + trimmed);
            style.background = project_ns::Color{trimmed};
        }
        // An explicit null counts as not given. The gradient is read after the plain colour and
        // replaces it when a call has both.
        const Json* gradient = args::member(arguments, "background_gradient");
        if (gradient && !gradient->is_null()) {
            const auto items = TRY(list(arguments, "background_gradient", "a list of two colours such as [\"#4f46e5\", \"#db2777\"]"));
            std::vector<std::string> colours;
            // Items that aren't strings are skipped here and caught by the size comparison below:
            // a colour, a 5 and another colour give two colours from three items, which is
            // refused.
            for (const Json* item : items)
                if (item->is_string()) colours.emplace_back(base::text::trim(item->get_ref<const std::string&>()));
            if (colours.size() != 2 || colours.size() != items.size() || !is_colour(colours[0]) || !is_colour(colours[1]))
                return base::fail("background_gradient takes two colours like #18181b");
            style.background = project_ns::Gradient{colours[0], colours[1]};
        }
        if (auto padding = TRY(number(arguments, "padding"))) style.padding = narrowed(*padding, 0, 0.3f);
        if (auto radius = TRY(number(arguments, "radius"))) style.radius = narrowed(*radius, 0, 0.1f);
        if (auto shadow = TRY(boolean(arguments, "shadow"))) style.shadow = *shadow;
        if (auto aspect = TRY(text(arguments, "aspect"))) style.aspect = TRY(one_take::aspect_of(*aspect));
        if (auto scale = TRY(number(arguments, "cursor_scale"))) style.cursor_scale = narrowed(*scale, 0.5f, 4);
        if (auto smoothing = TRY(number(arguments, "cursor_smoothing")))
            style.cursor_smoothing = clamped(*smoothing, 0, 0.5);
        if (auto effect = TRY(boolean(arguments, "click_effect"))) style.click_effect = *effect;
        if (auto hide = TRY(boolean(arguments, "hide_idle_cursor"))) style.hide_idle_cursor = *hide;
        // Not clamped to the nearest: 1.3 is refused, not turned into 1.25.
        if (auto speed = TRY(number(arguments, "speed"))) {
            if (std::find(speeds.begin(), speeds.end(), *speed) == speeds.end())
                return base::fail("speed is one of [1.0, 1.25, 1.5, 2.0, 3.0]");
            project.speed = *speed;
        }
        if (auto reduce = TRY(boolean(arguments, "reduce_noise"))) {
            // Turning it on keeps a strength already chosen and uses 0.5 only when there was none.
            if (*reduce) project.denoise = project.denoise.value_or(0.5f);
            else project.denoise.reset();
        }
        // Comes after `reduce_noise`, so a strength given in the same call replaces the 0.5
        // default.
        if (auto strength = TRY(number(arguments, "noise_strength"))) project.denoise = narrowed(*strength, 0, 1);
        return {};
    });
}

}  // namespace quillora::mcp::edits
