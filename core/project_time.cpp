// The document's creation and its mapping of recording time to video time.
#include <cmath>

#include "base/numbers.h"
#include "core/project.h"

namespace quillora_core::project {

Project Project::create(uint32_t width, uint32_t height, const events::EventLog& log, double duration) {
    Project p;
    p.duration = duration;
    p.width = width;
    p.height = height;
    p.zooms = zoom::auto_zoom(log.clicks, zoom::ZoomParams{}, duration);
    return p;
}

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

double Project::video_time(double t) const { return timeline().shown_before(t) / effective_speed(); }

}  // namespace quillora_core::project
