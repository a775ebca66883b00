/*
 * Adds, changes, removes and suggests zooms, and holds the two helpers that other edit tools
 * share. `edit_take` is the plain sequence of locating, changing and describing; `set_zooms`
 * spells it out because it may need the take's recorded clicks before the change starts. Within
 * the change, suggestions come first, then updates, removals and additions, all on the project's
 * own list. An error at any step refuses the whole call.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "app/mcp/args.h"
#include "app/mcp/edit_values.h"
#include "app/mcp/edits.h"
#include "app/mcp/figures.h"
#include "core/zoom.h"

namespace quillora::mcp::edits {
using quillora_core::project::Project;
namespace zoom = quillora_core::zoom;

namespace {

std::string no_zoom(uint64_t n, size_t count) {
    return "no zoom " + std::to_string(n) + ": the take has " + std::to_string(count);
}

}  // namespace

Answer edit_take(const Json& arguments, const one_take::Take::Edit& edit) {
    auto take = TRY(one_take::Take::from(arguments));
    TRY_VOID(take.change(edit));
    return take.describe();
}

// A length that is negative or not a number leaves no room to place anything in.
base::Result<void> placeable(const Project& project) {
    if (!(project.duration >= 0)) return base::fail("can't read the take's project: its length is negative");
    return {};
}

Answer set_zooms(const Json& arguments) {
    auto take = TRY(one_take::Take::from(arguments));
    const bool suggest = TRY(args::checked::boolean(arguments, "suggest")).value_or(false);
    const auto updates = TRY(args::checked::objects(arguments, "update"));
    auto removals = TRY(args::checked::wholes(arguments, "remove"));
    const auto additions = TRY(args::checked::objects(arguments, "add"));
    // The events are read only when suggestions are wanted; otherwise the list stays empty and
    // unused.
    const auto clicks = suggest ? take.events().clicks : std::vector<quillora_core::events::Click>{};

    TRY_VOID(take.change([&](Project& project) -> base::Result<void> {
        // Must come before the clamps to the duration below: `std::clamp` is undefined when the
        // upper bound is less than the lower one.
        TRY_VOID(placeable(project));
        auto& zooms = project.zooms;
        // Replaces the existing zooms instead of adding to them. As `count` is taken afterwards,
        // the update and remove numbers refer to the suggested list.
        if (suggest) zooms = zoom::auto_zoom(clicks, zoom::ZoomParams{}, project.duration);
        const size_t count = zooms.size();

        for (size_t k = 0; k < updates.size(); ++k) {
            const Json& update = *updates[k];
            const std::string where = args::checked::element_of("update", k);
            auto n = TRY(args::checked::whole(update, "zoom", where));
            if (!n) return base::fail("each update needs its zoom number");
            if (*n < 1 || *n > count) return base::fail(no_zoom(*n, count));
            const size_t i = *n - 1;
            double start = TRY(args::checked::number(update, "start", where)).value_or(zooms[i].start);
            double end = TRY(args::checked::number(update, "end", where)).value_or(zooms[i].end);
            const auto scale = TRY(args::checked::number(update, "scale", where));
            const auto x = TRY(args::checked::number(update, "x", where));
            const auto y = TRY(args::checked::number(update, "y", where));
            // Skipped when neither bound changes, so an update of only the scale leaves the timing
            // untouched. The lines below keep using `i`, so they rely on the zoom staying at its
            // index.
            if (start != zooms[i].start || end != zooms[i].end) zoom::set_bounds(zooms, i, start, end, project.duration);
            if (scale) zooms[i].scale = narrowed(*scale, 1, 4);
            if (x) zooms[i].x = narrowed(*x, 0, 1);
            if (y) zooms[i].y = narrowed(*y, 0, 1);
        }

        for (uint64_t n : removals)
            if (n < 1 || n > count) return base::fail(no_zoom(n, count));
        // Removal runs from the highest number down, each number once, so that an erase doesn't
        // shift a zoom still waiting for its turn.
        std::sort(removals.begin(), removals.end());
        removals.erase(std::unique(removals.begin(), removals.end()), removals.end());
        for (auto n = removals.rbegin(); n != removals.rend(); ++n) zooms.erase(zooms.begin() + (*n - 1));

        // Collects the refusals instead of stopping at the first, so that one answer names each
        // zoom that didn't fit.
        std::vector<std::string> refused;
        for (size_t k = 0; k < additions.size(); ++k) {
            const Json& addition = *additions[k];
            const std::string where = args::checked::element_of("add", k);
            auto start = TRY(args::checked::number(addition, "start", where));
            if (!start) return base::fail("each zoom added needs a start");
            // Without an end a zoom lasts 2.5 s. In a 10 s take, a start of 9 gives 11.5, which
            // the clamp below brings back to 10.
            double end = TRY(args::checked::number(addition, "end", where)).value_or(*start + 2.5);
            const double scale = TRY(args::checked::number(addition, "scale", where)).value_or(1.8);
            const double x = TRY(args::checked::number(addition, "x", where)).value_or(0.5);
            const double y = TRY(args::checked::number(addition, "y", where)).value_or(0.5);
            zoom::Zoom z{clamped(*start, 0, project.duration), clamped(end, 0, project.duration), narrowed(scale, 1, 4),
                         narrowed(x, 0, 1), narrowed(y, 0, 1)};
            // Zooms are inserted one by one, so each has to fit among the existing ones and those
            // added earlier in the same call.
            if (!zoom::insert(zooms, z).ok)
                refused.push_back(figures::shortest(*start) +
                                  " s: starts inside another zoom, or too little room before the next");
        }
        // A single refusal fails the call, even if the other zooms were already inserted into the
        // list.
        if (!refused.empty()) {
            std::string notes;
            for (const auto& note : refused) notes += (notes.empty() ? "" : "; ") + note;
            return base::fail("Nothing was saved. Zooms not added: " + notes);
        }
        return {};
    }));
    return take.describe();
}

}  // namespace quillora::mcp::edits
