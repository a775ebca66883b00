/*
 * Changes, removes and adds masks, the areas covered for part of a recording, within one edit of
 * the take. Updates come first, then removals, then additions, so the numbers in a call refer to
 * the masks as the take had them before it. The masks are altered in place as the edit goes, and a
 * later error refuses the whole call. Two limits apply: the total count, checked before additions
 * are made, and the number shown at once, checked on the finished list.
 */
#include <algorithm>
#include <string>

#include "app/mcp/args.h"
#include "app/mcp/edit_values.h"
#include "app/mcp/edits.h"
#include "app/mcp/figures.h"
#include "core/mask.h"

namespace quillora::mcp::edits {
using figures::shortest;
using quillora_core::mask::Cover;
using quillora_core::mask::Mask;
using quillora_core::project::Project;

namespace {

std::string no_mask(uint64_t n, size_t count) {
    return "no mask " + std::to_string(n) + ": the take has " + std::to_string(count);
}

// The `cover` text when one is given.
base::Result<std::optional<Cover>> cover_of(const Json& item, std::string_view where) {
    auto text = TRY(args::checked::text(item, "cover", where));
    if (!text) return std::nullopt;
    if (*text == "solid") return Cover::Solid;
    if (*text == "blur") return Cover::Blur;
    return base::fail("cover is solid or blur, not " + *text);
}

// `after` is the count that the call would have reached, with removals already taken off.
std::string too_many(size_t after) {
    return quillora_core::mask::max_count_text() + ", and this call would leave " + std::to_string(after) +
           ". Nothing was saved.";
}

// Rectangle values go into single-precision fields; Mask's own clamping fits them.
float fraction(double value) { return narrowed(value, -1e30f, 1e30f); }

}  // namespace

Answer set_masks(const Json& arguments) {
    return edit_take(arguments, [&](Project& project) -> base::Result<void> {
        TRY_VOID(placeable(project));
        auto& masks = project.masks;
        const size_t count = masks.size();
        // Measured before the edits so that the last check can compare. If a take already peaks
        // above the limit, a call that keeps or lowers that peak still goes through; only a higher
        // one is refused.
        const size_t crowded_before = quillora_core::mask::most_at_once(masks).count;

        const auto updates = TRY(args::checked::objects(arguments, "update"));
        auto removals = TRY(args::checked::wholes(arguments, "remove"));
        const auto additions = TRY(args::checked::objects(arguments, "add"));
        for (size_t k = 0; k < updates.size(); ++k) {
            const Json& update = *updates[k];
            const std::string where = args::checked::element_of("update", k);
            auto n = TRY(args::checked::whole(update, "mask", where));
            if (!n) return base::fail("each update needs its mask number");
            if (*n < 1 || *n > count) return base::fail(no_mask(*n, count));
            Mask& m = masks[*n - 1];
            // A bound that isn't given keeps the mask's own value, so moving just the start is
            // checked against the existing end.
            double start = TRY(args::checked::number(update, "start", where)).value_or(m.start);
            double end = TRY(args::checked::number(update, "end", where)).value_or(m.end);
            // Written as a negation so that a bound that is not a number is refused too, along
            // with equal bounds.
            if (!(end > start))
                return base::fail("mask " + std::to_string(*n) + ": its end must come after its start. Nothing was saved.");
            m.set_bounds(start, end, project.duration);
            // Starts from the current rectangle and overwrites the given keys, so that `set_rect`
            // receives all four values together.
            float rect[4] = {m.x, m.y, m.w, m.h};
            const char* keys[] = {"x", "y", "w", "h"};
            for (int i = 0; i < 4; ++i)
                if (auto v = TRY(args::checked::number(update, keys[i], where))) rect[i] = fraction(*v);
            auto cover = TRY(cover_of(update, where));
            m.set_rect(rect[0], rect[1], rect[2], rect[3]);
            if (cover) m.cover = *cover;
        }

        // Every number is checked before the first erase, against the count from before the edits.
        for (uint64_t n : removals)
            if (n < 1 || n > count) return base::fail(no_mask(n, count));
        // Sorted and without duplicates, the list can be erased from the back: 3, 1, 3 becomes 1,
        // 3, and mask 3 goes before mask 1. Erasing mask 1 first would shift the others down, and
        // a duplicate would take out a second mask.
        std::sort(removals.begin(), removals.end());
        removals.erase(std::unique(removals.begin(), removals.end()), removals.end());
        for (auto n = removals.rbegin(); n != removals.rend(); ++n) masks.erase(masks.begin() + (*n - 1));

        // Uses the size after removals, so one call can replace masks in a full take.
        if (const size_t after = masks.size() + additions.size(); after > quillora_core::mask::max_count())
            return base::fail(too_many(after));
        for (size_t k = 0; k < additions.size(); ++k) {
            const Json& addition = *additions[k];
            const std::string where = args::checked::element_of("add", k);
            auto start = TRY(args::checked::number(addition, "start", where));
            if (!start) return base::fail("each mask added needs its start");
            auto end = TRY(args::checked::number(addition, "end", where));
            if (!end) return base::fail("each mask added needs its end");
            // Only the start has to lie before the recording's end. In a 10 s take, 8 to 12 passes
            // and is handed to `create` with the duration, while 10 to 12 is refused.
            if (!(*end > *start) || !(*start < project.duration))
                return base::fail("a mask from " + shortest(*start) + " s to " + shortest(*end) + " s isn't inside the " +
                                  shortest(project.duration) + " s recording. Nothing was saved.");
            float rect[4];
            const char* keys[] = {"x", "y", "w", "h"};
            for (int i = 0; i < 4; ++i) {
                auto v = TRY(args::checked::number(addition, keys[i], where));
                if (!v) return base::fail(std::string("each mask added needs its ") + keys[i]);
                rect[i] = fraction(*v);
            }
            // An added mask is solid unless told otherwise; an update without a cover leaves the
            // mask's cover alone.
            auto cover = TRY(cover_of(addition, where)).value_or(Cover::Solid);
            masks.push_back(Mask::create(rect[0], rect[1], rect[2], rect[3], cover, *start, *end, project.duration));
        }
        // A take the editor couldn't play is not saved; one that was already so may still shed areas.
        if (const auto crowd = quillora_core::mask::most_at_once(masks);
            crowd.count > quillora_core::mask::max_at_once && crowd.count > crowded_before)
            return base::fail(quillora_core::mask::max_at_once_text() + ", and this call would leave " +
                              std::to_string(crowd.count) + " at " + shortest(crowd.at) + " s. Nothing was saved.");
        return {};
    });
}

}  // namespace quillora::mcp::edits
