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
    const bool suggest = args::boolean(arguments, "suggest").value_or(false);
    const auto clicks = suggest ? take.events().clicks : std::vector<quillora_core::events::Click>{};

    TRY_VOID(take.change([&](Project& project) -> base::Result<void> {
        TRY_VOID(placeable(project));
        auto& zooms = project.zooms;
        if (suggest) zooms = zoom::auto_zoom(clicks, zoom::ZoomParams{}, project.duration);
        const size_t count = zooms.size();

        if (const Json* updates = args::list(arguments, "update"))
            for (const Json& update : *updates) {
                auto n = args::whole(update, "zoom");
                if (!n) return base::fail("each update needs its zoom number");
                if (*n < 1 || *n > count) return base::fail(no_zoom(*n, count));
                const size_t i = *n - 1;
                double start = args::number(update, "start").value_or(zooms[i].start);
                double end = args::number(update, "end").value_or(zooms[i].end);
                if (start != zooms[i].start || end != zooms[i].end)
                    zoom::set_bounds(zooms, i, start, end, project.duration);
                if (auto scale = args::number(update, "scale")) zooms[i].scale = narrowed(*scale, 1, 4);
                if (auto x = args::number(update, "x")) zooms[i].x = narrowed(*x, 0, 1);
                if (auto y = args::number(update, "y")) zooms[i].y = narrowed(*y, 0, 1);
            }

        auto removals = args::wholes(arguments, "remove");
        for (uint64_t n : removals)
            if (n < 1 || n > count) return base::fail(no_zoom(n, count));
        std::sort(removals.begin(), removals.end());
        removals.erase(std::unique(removals.begin(), removals.end()), removals.end());
        for (auto n = removals.rbegin(); n != removals.rend(); ++n) zooms.erase(zooms.begin() + (*n - 1));

        std::vector<std::string> refused;
        if (const Json* additions = args::list(arguments, "add"))
            for (const Json& addition : *additions) {
                auto start = args::number(addition, "start");
                if (!start) return base::fail("each zoom added needs a start");
                double end = args::number(addition, "end").value_or(*start + 2.5);
                zoom::Zoom z{clamped(*start, 0, project.duration), clamped(end, 0, project.duration),
                             narrowed(args::number(addition, "scale").value_or(1.8), 1, 4),
                             narrowed(args::number(addition, "x").value_or(0.5), 0, 1),
                             narrowed(args::number(addition, "y").value_or(0.5), 0, 1)};
                if (!zoom::insert(zooms, z).ok)
                    refused.push_back(figures::shortest(*start) +
                                      " s: starts inside another zoom, or too little room before the next");
            }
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
