#include <cmath>

#include "app/mcp/export_tools.h"
#include "app/mcp/figures.h"
#include "app/mcp/one_take.h"
#include "app/shell/takes.h"
#include "export/common/paths.h"
#include "export/job/naming.h"

namespace quillora::mcp::one_take {
using quillora_export::paths::text_of;

namespace {

// Megabytes of 1,000,000 bytes, halves away from zero: whole from 10 MB on, one decimal below,
// where a short take would otherwise read 0.
double listed_mb(uintmax_t bytes) {
    if (bytes < 10'000'000) return exporting::size_mb(bytes);
    return std::round(static_cast<double>(bytes) / 1'000'000);
}

}  // namespace

Json list() {
    const auto library = takes::library();
    Json listed = Json::array();
    // Every take lies in the library, so its folder is listed once for all their exports.
    const auto videos = quillora_export::videos_in(library);
    for (const auto& entry : takes::list(library)) {
        Json exported = Json::array();
        for (const auto& video : quillora_export::exports_of(videos, entry.dir)) exported.push_back(text_of(video));
        Json take{{"take", entry.name},
                  {"size_mb", listed_mb(entry.size)},
                  {"exported", std::move(exported)}};
        if (entry.project) {
            take["recording_secs"] = figures::round2(entry.project->duration);
            take["video_secs"] = figures::round2(entry.project->video_duration());
            take["zooms"] = entry.project->zooms.size();
        }
        listed.push_back(std::move(take));
    }
    return Json{{"library", text_of(library)}, {"takes", std::move(listed)}};
}

}  // namespace quillora::mcp::one_take
