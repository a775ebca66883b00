#include <string>

#include "app/mcp/args.h"
#include "app/mcp/edit_values.h"
#include "app/mcp/edits.h"
#include "core/clips.h"

namespace quillora::mcp::edits {
using quillora_core::project::Project;
namespace clips = quillora_core::clips;

namespace {

// Clip boundaries computed from the same split point may differ in the last bits.
constexpr double slack = 0.000001;

std::string no_clip(uint64_t n, size_t count) {
    return "no clip " + std::to_string(n) + ": the take has " + std::to_string(count);
}

}  // namespace

Answer set_clips(const Json& arguments) {
    return edit_take(arguments, [&](Project& project) -> base::Result<void> {
        for (double t : args::numbers(arguments, "split_at")) clips::split(project.splits, project.duration, t);

        if (auto from = args::number(arguments, "keep_from")) {
            clips::split(project.splits, project.duration, *from);
            for (auto [start, end] : clips::clips(project.splits, project.duration))
                if (end <= *from + slack) clips::remove(project.removed, start, end);
        }
        if (auto until = args::number(arguments, "keep_until")) {
            clips::split(project.splits, project.duration, *until);
            for (auto [start, end] : clips::clips(project.splits, project.duration))
                if (start >= *until - slack) clips::remove(project.removed, start, end);
        }

        const auto ranges = clips::clips(project.splits, project.duration);
        for (uint64_t n : args::wholes(arguments, "remove")) {
            if (n < 1 || n > ranges.size()) return base::fail(no_clip(n, ranges.size()));
            auto [start, end] = ranges[n - 1];
            if (!clips::is_removed(project.removed, start, end)) clips::remove(project.removed, start, end);
        }
        for (uint64_t n : args::wholes(arguments, "restore")) {
            if (n < 1 || n > ranges.size()) return base::fail(no_clip(n, ranges.size()));
            auto [start, end] = ranges[n - 1];
            if (clips::is_removed(project.removed, start, end)) clips::restore(project.removed, start, end);
        }

        if (project.nothing_remains())
            return base::fail("every clip would be left out: nothing would remain of the video. Nothing was saved.");
        return {};
    });
}

}  // namespace quillora::mcp::edits
