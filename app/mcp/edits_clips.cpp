/*
 * Splits a take into clips and marks clips as left out or brought back. Inside one edit it applies
 * the splits, then `keep_from` and `keep_until`, then the numbered removals and restores. The
 * order matters: numbers refer to the clips as they stand after all the splitting. An error
 * returned from the edit leaves the saved take as it was.
 */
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
        const auto split_at = TRY(args::checked::numbers(arguments, "split_at"));
        const auto keep_from = TRY(args::checked::number(arguments, "keep_from"));
        const auto keep_until = TRY(args::checked::number(arguments, "keep_until"));
        const auto removals = TRY(args::checked::wholes(arguments, "remove"));
        const auto restores = TRY(args::checked::wholes(arguments, "restore"));

        for (double t : split_at) clips::split(project.splits, project.duration, t);

        if (keep_from) {
            clips::split(project.splits, project.duration, *keep_from);
            // Leaves out the clips that end by the cut. With a boundary at 3 in a 10 s take, 0 to
            // 3 goes and 3 to 10 stays; `slack` still catches an end of 3.0000001.
            for (auto [start, end] : clips::clips(project.splits, project.duration))
                if (end <= *keep_from + slack) clips::remove(project.removed, start, end);
        }
        if (keep_until) {
            clips::split(project.splits, project.duration, *keep_until);
            for (auto [start, end] : clips::clips(project.splits, project.duration))
                if (start >= *keep_until - slack) clips::remove(project.removed, start, end);
        }

        // Taken once, after the last split; removing and restoring don't alter the splits, so the
        // numbers stay valid through both loops.
        const auto ranges = clips::clips(project.splits, project.duration);
        for (uint64_t n : removals) {
            if (n < 1 || n > ranges.size()) return base::fail(no_clip(n, ranges.size()));
            auto [start, end] = ranges[n - 1];
            if (!clips::is_removed(project.removed, start, end)) clips::remove(project.removed, start, end);
        }
        // Runs after the removals, so a clip named in both lists ends up restored.
        for (uint64_t n : restores) {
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
