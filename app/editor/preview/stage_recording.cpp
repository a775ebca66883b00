#include "app/editor/preview/stage_recording.h"

#include <chrono>
#include <system_error>

#include "base/file_lock.h"
#include "base/files.h"
#include "base/growth_watch.h"
#include "base/working_files.h"
#include "desktop_kit/services/media.h"
#include "export/ffmpeg/ffmpeg.h"
#include "export/ffmpeg/tools.h"
#include "export/sound/audio_tracks.h"
#include "export/sound/sound.h"
#include "export/sound/sound_text.h"
#include "ui/ui.h"

namespace quillora::editor {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::optional<fs::file_time_type> modified(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) return std::nullopt;
    auto time = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return time;
}

// The copy is written under the working name while held, so a second screen on the same take
// never writes into it, and moved into place only once whole.
base::Result<fs::path> make_copy(const fs::path& ffmpeg, const fs::path& recording, size_t tracks,
                                 fs::file_time_type made_for) {
    const fs::path temp = recording.parent_path() / mixing_name, copy = recording.parent_path() / mixed_name;
    auto held = base::working_files::hold(temp);
    if (!held) return base::fail(held.error().text);
    // The sound is kept as samples: encoding it would take a minute of a busy computer's time
    // for every ten of the take (it plays only the first track meanwhile), and the samples add a
    // fraction of what the copied picture weighs.
    auto command = quillora_export::tools::command(ffmpeg);
    command.argv.insert(command.argv.end(),
                        {"-v", "error", "-nostdin", "-y", "-i", recording.string(), "-filter_complex",
                         quillora_export::sound::source(0, tracks) + "[a]", "-map", "0:v:0?", "-map", "[a]", "-c:v",
                         "copy", "-c:a", "pcm_s16le", temp.string()});
    command.input = base::process::In::Null;
    command.output = base::process::Out::Null;
    command.error = base::process::Out::Collect;
    auto made = [&]() -> base::Result<void> {
        auto child = TRY(base::process::spawn(command));
        // Nothing is encoded: a busy computer still copies megabytes a second.
        const auto total = base::growth_watch::total_for(30s, base::files::size_of(recording), 5e6);
        auto gave_up = base::growth_watch::watch(child, temp, {10s, total});
        auto done = TRY(base::process::wait(child));
        if (gave_up) return base::fail("ffmpeg " + *gave_up);
        if (!done.ok()) return base::fail(quillora_export::sound::error_text(done.error));
        std::error_code ec;
        fs::last_write_time(temp, made_for, ec);
        if (ec) return base::fail(ec.message());
        return base::working_files::move_into_place(*held, temp, copy);
    }();
    if (!made) {
        // Only the file this run made: whatever was put in its place stays.
        std::error_code ec;
        if (base::file_lock::still_at(*held, temp)) fs::remove(temp, ec);
        return base::fail("Mixing the recording's sound for the preview failed: " + made.error().text);
    }
    return copy;
}

}  // namespace

std::optional<fs::path> fresh_mixed_copy(const fs::path& recording) {
    const fs::path copy = recording.parent_path() / mixed_name;
    const auto of_recording = modified(recording), of_copy = modified(copy);
    if (!of_recording || !of_copy || *of_recording != *of_copy) return std::nullopt;
    return copy;
}

base::Result<fs::path> stage_file(const fs::path& ffmpeg, const fs::path& recording) {
    if (auto copy = fresh_mixed_copy(recording)) return *copy;
    const auto made_for = modified(recording);
    if (!made_for) return recording;
    auto tracks = quillora_export::sound::audio_tracks(ffmpeg, recording, 20000ms);
    if (!tracks) return base::fail(quillora_export::text(tracks.error()));
    if (*tracks < 2) return recording;
    return make_copy(ffmpeg, recording, *tracks, *made_for);
}

ui::Signal<StageRecording> use_stage_recording(const fs::path& folder, const ui::Signal<bool>& playing) {
    const fs::path recording = folder / "screen.mov";
    auto shown = ui::use_signal([&] {
        fs::path file = fresh_mixed_copy(recording).value_or(recording);
        auto served = desktop_kit::media::publish(file);
        return StageRecording{std::move(file), std::move(served)};
    });
    auto made = ui::use_signal<std::optional<fs::path>>(std::nullopt);
    ui::use_task([recording, shown, made]() -> ui::Task {
        if (shown.peek().file != recording) co_return;
        auto job = [recording]() -> base::Result<fs::path> {
            // Without ffmpeg the recording plays as it is.
            auto ffmpeg = quillora_export::ffmpeg();
            if (!ffmpeg) return recording;
            return stage_file(*ffmpeg, recording);
        };
        auto file = co_await ui::blocking(job);
        if (file && *file != recording) made.set(*file);
    });
    // Swapped while paused: the page's video starts its new source where the old one stood.
    ui::use_effect([shown, made, playing] {
        const auto& file = made.read();
        if (!file || playing.read()) return;
        const auto before = shown.peek();
        auto served = desktop_kit::media::share(*file);
        if (before.served) desktop_kit::media::unpublish(*before.served);
        shown.set({*file, std::move(served)});
        made.set(std::nullopt);
    });
    ui::use_drop([shown] {
        if (const auto& served = shown.peek().served) desktop_kit::media::unpublish(*served);
    });
    return shown;
}

}  // namespace quillora::editor
