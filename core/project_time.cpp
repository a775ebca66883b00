// The document's creation and its mapping of recording time to video time.
#include <cmath>

#include "base/numbers.h"
#include "core/clips.h"
#include "core/project.h"

namespace quillora_core::project {

// Derives only the zooms, from the log's clicks and default parameters; speed, cuts and removed
// ranges keep Project's defaults.
Project Project::create(uint32_t width, uint32_t height, const events::EventLog& log, double duration) {
    Project p;
    p.duration = duration;
    p.width = width;
    p.height = height;
    p.zooms = zoom::auto_zoom(log.clicks, zoom::ZoomParams{}, duration);
    return p;
}

// A NaN or infinite speed counts as 1 and other values are clamped to 0.25 … 4, so the divisions
// by it below never meet zero.
double Project::effective_speed() const {
    if (!std::isfinite(speed)) return 1.0;
    return base::num::clamp(speed, 0.25, 4.0);
}

blanks::Timeline Project::timeline() const {
    std::vector<blanks::Cut> hidden;
    // Detected pauses count only while pause cutting is on; removed clips always do.
    if (blanks) hidden = cuts;
    hidden.reserve(hidden.size() + removed.size());
    for (const auto& [start, end] : removed) hidden.push_back({start, end, false});
    return blanks::Timeline::create(hidden, duration);
}

double Project::video_duration() const { return timeline().duration() / effective_speed(); }

// The negation makes a NaN duration count as nothing left too.
bool Project::nothing_remains() const { return !(timeline().duration() > 0); }

double Project::video_time(double t) const { return timeline().shown_before(t) / effective_speed(); }

std::vector<music::Placed> Project::placed_music() const {
    return music::place(music, timeline(), effective_speed());
}

std::vector<std::pair<double, double>> Project::speaking(const blanks::Loudness& loudness) const {
    float threshold = blanks ? blanks->threshold_db : blanks::BlankParams{}.threshold_db;
    return music::speaking(loudness, timeline(), threshold, effective_speed());
}

// Takes video times and maps them back to recording times. At speed 2 with 4 … 6 cut from 10 s,
// the stretch 1 … 3 is 2 … 6 of shown time, so r0 is 2 and r1 is 8.
std::optional<Project> Project::clipped(double from, double to) const {
    const double v = effective_speed();
    const blanks::Timeline shown = timeline();
    double t0 = base::num::max(from, 0.0);
    double t1 = base::num::min(to, shown.duration() / v);
    // Refuses less than 0.5 s of output, and a NaN length as well.
    if (!(t1 - t0 >= 0.5)) return std::nullopt;
    double r0 = shown.recording_time(t0 * v);
    double r1 = shown.recording_time(t1 * v);

    // What lies outside the stretch is hidden, not deleted.
    Project copy = *this;
    // With r0 at 0 and r1 at the duration nothing is added, and the copy equals the original.
    if (r0 > 0) clips::remove(copy.removed, 0, r0);
    if (r1 < duration) clips::remove(copy.removed, r1, duration);
    return copy;
}

}  // namespace quillora_core::project
