#include "export/compact/compact.h"

#include <system_error>

#include "base/working_files.h"
#include "export/common/platform.h"
#include "export/compact/export_mark.h"
#include "export/ffmpeg/ffmpeg.h"
#include "export/sound/sound_run.h"

namespace quillora_export::compact {
namespace fs = std::filesystem;

std::vector<std::string> arguments(const fs::path& recording, const fs::path& temp) {
    // A recording holds frames at the times they were grabbed: each keeps its time exactly.
    auto hevc = platform::hevc();
    std::vector<std::string> args{"-v", "error", "-nostdin", "-y", "-i", recording.string(),
                                  "-map", "0", "-fps_mode", "passthrough", "-enc_time_base", "-1", "-c:v", hevc.name};
    args.insert(args.end(), hevc.extra.begin(), hevc.extra.end());
    args.insert(args.end(), {"-tag:v", "hvc1", "-c:a", "copy", temp.string()});
    return args;
}

Result<uintmax_t> compact(const fs::path& recording) { return compact(recording, export_mark::file()); }

Result<uintmax_t> compact(const fs::path& recording, const fs::path& mark, sound::Priority priority) {
    fs::path ffmpeg = TRY(ensure_ffmpeg([](float) {}, [] { return false; }));
    std::error_code ec;
    uintmax_t before = fs::file_size(recording, ec);
    if (ec) return std::unexpected(failed(ec.message()));
    const fs::path temp = recording.parent_path() / ".compacting.mov";
    // Held while ffmpeg writes it: a copy nobody holds is a killed compaction's leftover.
    auto held = base::working_files::hold(temp);
    if (!held) return std::unexpected(failed(held.error().text));

    // At idle priority, so the editor keeps its speed. Idle priority still shares the processor's
    // caches, memory and core siblings, so during an export the encoder stops altogether.
    TRY_VOID(sound::run_into(ffmpeg, arguments(recording, temp), temp, "Compacting failed", priority,
                             [&] { return export_mark::held(mark); }));

    uintmax_t after = fs::file_size(temp, ec);
    if (ec) return std::unexpected(failed(ec.message()));
    if (after == 0 || after >= before) {
        fs::remove(temp, ec);
        return before;
    }
    auto moved = base::working_files::move_into_place(*held, temp, recording);
    if (!moved) return std::unexpected(failed(moved.error().text));
    return after;
}

void remove_abandoned(const fs::path& folder) {
    base::working_files::remove_abandoned(
        folder, [](std::string_view name) { return name == ".compacting.mov"; },
        [](std::string_view name) { return std::string(name); });
}

}  // namespace quillora_export::compact
