#include "app/mcp/export_tools.h"
#include "app/mcp/figures.h"
#include "app/mcp/one_take.h"
#include "app/shell/takes.h"
#include "export/common/paths.h"
#include "export/job/naming.h"

namespace quillora::mcp::one_take {
using quillora_export::paths::text_of;

namespace {

// Megabytes of 1,000,000 bytes to one decimal, halves away from zero: what the take holds on disk
// to within a tenth of a megabyte at every size.
double listed_mb(uintmax_t bytes) { return exporting::size_mb(bytes); }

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
