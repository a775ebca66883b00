#include "app/shell/take_recovery.h"

#include <system_error>

#include "app/shell/takes.h"
#include "app/shell/takes_import.h"
#include "base/files.h"
#include "export/compact.h"
#include "export/export.h"
#include "export/ffmpeg.h"
#include "export/mix_in.h"

namespace quillora::takes {
namespace fs = std::filesystem;
using quillora_core::project::Project;

FindFfmpeg system_ffmpeg() { return default_import_steps().ffmpeg; }

FindFfmpeg present_ffmpeg() {
    return []() -> base::Result<fs::path> {
        if (auto found = quillora_export::ffmpeg()) return *found;
        return base::fail("ffmpeg isn't on this computer yet.");
    };
}

base::Result<Project> recover(const fs::path& dir, const FindFfmpeg& ffmpeg) {
    const fs::path project = dir / "project.json";
    if (base::files::is_file(project)) return Project::load(project);
    const fs::path program = TRY(ffmpeg());
    if (base::files::is_file(dir / "sound.mov"))
        (void)quillora_export::sound::mix_in(dir / "screen.mov", dir / "sound.mov", 0);  // kept apart on failure
    const auto probed = TRY(probe_video(program, dir / "screen.mov"));
    auto held = TRY(lock_project(dir));
    if (base::files::is_file(project)) return Project::load(project);
    Project made = recorded_project({dir, probed.duration, 0, 0, probed.width, probed.height});
    TRY_VOID(made.save(project));
    return made;
}

void tidy(const fs::path& library, const FindFfmpeg& ffmpeg) {
    // Exports go beside the takes by default.
    quillora_export::remove_abandoned_exports(library);
    std::error_code ec;
    for (fs::directory_iterator it(library, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code dir_ec;
        if (!it->is_directory(dir_ec) || it->is_symlink(dir_ec)) continue;
        const fs::path dir = it->path();
        quillora_export::compact::remove_abandoned(dir);
        quillora_export::sound::remove_abandoned(dir);
        if (fs::is_empty(dir, dir_ec) && !dir_ec) {
            fs::remove(dir, dir_ec);
            continue;
        }
        if (base::files::is_file(dir / "screen.mov") && !base::files::is_file(dir / "project.json"))
            (void)recover(dir, ffmpeg);
    }
}

}  // namespace quillora::takes
