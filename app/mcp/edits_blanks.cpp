#include "app/mcp/args.h"
#include "app/mcp/edit_values.h"
#include "app/mcp/edits.h"
#include "app/measure/measure.h"
#include "core/blanks.h"

namespace quillora::mcp::edits {
using quillora_core::project::Project;
namespace blanks = quillora_core::blanks;

namespace {

// The kept levels, else a measurement that keeps them for the next time.
base::Result<blanks::Loudness> levels_of(const one_take::Take& take) {
    if (auto kept = blanks::load_loudness(take.folder / "loudness.json")) return std::move(*kept);
    auto measured = quillora::measure::measure(take.folder);
    if (!measured) return base::fail("can't measure the sound: " + quillora_export::text(measured.error()));
    if (!*measured) return base::fail("this recording has no sound, so there are no pauses to find");
    return std::move(**measured);
}

}  // namespace

Answer set_blanks(const Json& arguments) {
    auto take = TRY(one_take::Take::from(arguments));
    auto on = TRY(args::checked::boolean(arguments, "on"));
    if (!on) return base::fail("on is required");
    // Read before the sound is measured, which may take seconds.
    const auto threshold = TRY(args::checked::number(arguments, "threshold_db"));
    const auto min_pause = TRY(args::checked::number(arguments, "min_pause_secs"));

    if (!*on) {
        TRY_VOID(take.change([](Project& project) -> base::Result<void> {
            project.blanks.reset();
            return {};
        }));
        return take.describe();
    }

    const auto levels = TRY(levels_of(take));
    TRY_VOID(take.change([&](Project& project) -> base::Result<void> {
        blanks::BlankParams params = project.blanks.value_or(blanks::BlankParams{});
        if (threshold) params.threshold_db = narrowed(*threshold, -80, -10);
        if (min_pause) params.min_pause_secs = clamped(*min_pause, 0.2, 10);
        project.cuts = blanks::redetect(project.cuts, levels, params, project.duration);
        project.blanks = params;
        // A threshold above the whole recording's level cuts it all; the export would then fail.
        if (project.nothing_remains())
            return base::fail("every moment would be cut as a pause: nothing would remain of the video. Nothing was saved.");
        return {};
    }));
    return take.describe();
}

}  // namespace quillora::mcp::edits
