#include "app/editor/preview/stage_recording.h"

#include <chrono>
#include <system_error>

#include "app/shell/preview_cache.h"
#include "base/file_lock.h"
#include "base/files.h"
#include "base/growth_watch.h"
#include "base/json_write.h"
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

// The copy is written under the working name while held, so a second screen on the same take
// never writes into it, and moved into place only once whole.
base::Result<fs::path> make_copy(const fs::path& ffmpeg, const fs::path& recording, size_t tracks,
                                 fs::file_time_type made_for, const fs::path& cache) {
    const auto files = preview_cache::files_of(cache, recording.parent_path());
    const fs::path& temp = files.working;
    const fs::path& copy = files.copy;
    std::error_code made_ec;
    fs::create_directories(cache, made_ec);
    if (made_ec) return base::fail("Mixing the recording's sound for the preview failed: " + made_ec.message());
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
        TRY_VOID(base::working_files::move_into_place(*held, temp, copy));
        preview_cache::made(cache, recording.parent_path());
        return {};
    }();
    if (!made) {
        // Only the file this run made: whatever was put in its place stays.
        std::error_code ec;
        if (base::file_lock::still_at(*held, temp)) fs::remove(temp, ec);
        return base::fail("Mixing the recording's sound for the preview failed: " + made.error().text);
    }
    return copy;
}

// The filter that mixes sound tracks `from` … `tracks` − 1 of input 0, as the export mixes them.
std::string tracks_after(size_t from, size_t tracks) {
    std::string out;
    for (size_t k = from; k < tracks; ++k) {
        const auto ks = std::to_string(k);
        out += "[0:a:" + ks + "]aresample=async=1:first_pts=0[m" + ks + "];";
    }
    for (size_t k = from; k < tracks; ++k) out += "[m" + std::to_string(k) + "]";
    return out + "amix=inputs=" + std::to_string(tracks - from) + ":duration=longest:normalize=0";
}

}  // namespace

size_t copy_tracks(const fs::path& ffmpeg, const fs::path& recording, const fs::path& cache) {
    if (preview_cache::fresh(cache, recording.parent_path())) return 0;
    if (!preview_cache::modified(recording) || base::files::size_of(recording) >= preview_cache::bound) return 0;
    auto tracks = quillora_export::sound::audio_tracks(ffmpeg, recording, 20000ms);
    return tracks && *tracks >= 2 ? *tracks : 0;
}

base::Result<void> beside_sound(const fs::path& ffmpeg, const fs::path& recording, size_t tracks, const fs::path& out) {
    if (tracks < 2) return base::fail("Mixing the recording's other sound tracks failed: it has only one.");
    auto command = quillora_export::tools::command(ffmpeg);
    // Without the picture, only the sound's bytes are read: seconds of a large take's copy, a
    // fraction of one here.
    command.argv.insert(command.argv.end(),
                        {"-v", "error", "-nostdin", "-y", "-i", recording.string(), "-vn", "-filter_complex",
                         tracks_after(1, tracks) + "[a]", "-map", "[a]", "-c:a", "pcm_s16le", out.string()});
    command.input = base::process::In::Null;
    command.output = base::process::Out::Null;
    command.error = base::process::Out::Collect;
    command.timeout = 60s;
    auto done = base::process::run(command);
    if (!done) return base::fail("Mixing the recording's other sound tracks failed: " + done.error().text);
    if (!done->ok()) {
        std::error_code ec;
        fs::remove(out, ec);
        return base::fail("Mixing the recording's other sound tracks failed: " + quillora_export::sound::error_text(done->error));
    }
    return {};
}

base::Result<fs::path> stage_file(const fs::path& ffmpeg, const fs::path& recording, const fs::path& cache) {
    if (auto copy = preview_cache::fresh(cache, recording.parent_path())) return *copy;
    const auto made_for = preview_cache::modified(recording);
    if (!made_for) return recording;
    // The copy weighs the recording and its sound more: one past the bound would push out every
    // other take's and still not fit.
    if (base::files::size_of(recording) >= preview_cache::bound) return recording;
    auto tracks = quillora_export::sound::audio_tracks(ffmpeg, recording, 20000ms);
    if (!tracks) return base::fail(quillora_export::text(tracks.error()));
    if (*tracks < 2) return recording;
    return make_copy(ffmpeg, recording, *tracks, *made_for, cache);
}

namespace {

// The sound beside the recording: its file and address, none of either while it is being made.
struct Beside {
    std::filesystem::path file;
    std::optional<std::string> served;
    bool operator==(const Beside&) const = default;
};

void let_go(const Beside& beside) {
    if (beside.served) desktop_kit::media::unpublish(*beside.served);
    std::error_code ec;
    if (!beside.file.empty()) fs::remove(beside.file, ec);
}

}  // namespace

ui::Signal<StageRecording> use_stage_recording(const fs::path& folder, const ui::Signal<bool>& playing) {
    const fs::path recording = folder / "screen.mov";
    const auto cache = ui::use_once([] { return preview_cache::folder(); });
    auto shown = ui::use_signal([&] {
        fs::path file = cache ? preview_cache::fresh(*cache, folder).value_or(recording) : recording;
        auto served = desktop_kit::media::publish(file);
        return StageRecording{std::move(file), std::move(served)};
    });
    auto made = ui::use_signal<std::optional<fs::path>>(std::nullopt);
    auto beside = ui::use_signal<std::optional<Beside>>(std::nullopt);
    ui::use_task([folder, recording, cache, shown, made, beside]() -> ui::Task {
        auto tidy = [folder] {
            preview_cache::remove_from_take(folder);
            return true;
        };
        (void)co_await ui::blocking(tidy);
        if (shown.peek().file != recording || !cache) co_return;
        // The compaction under way makes the copy at its end, of the recording as it leaves it.
        while (preview_cache::awaited(folder)) co_await ui::sleep(500ms);
        // Until the copy is made, the tracks after the first play beside the recording, from a
        // sound file made first: a Play meanwhile waits for it as for a song.
        auto count = [recording, cache = *cache]() -> size_t {
            auto ffmpeg = quillora_export::ffmpeg();
            return ffmpeg ? copy_tracks(*ffmpeg, recording, cache) : 0;
        };
        const auto counted = co_await ui::blocking(count);
        const size_t tracks = counted ? *counted : 0;
        if (tracks >= 2) {
            beside.set(Beside{});
            const fs::path out = fs::temp_directory_path() /
                                 (preview_cache::files_of(*cache, folder).copy.filename().string() + ".beside.wav");
            auto mix = [recording, tracks, out]() -> base::Result<void> {
                auto ffmpeg = quillora_export::ffmpeg();
                if (!ffmpeg) return base::fail("ffmpeg is missing.");
                return beside_sound(*ffmpeg, recording, tracks, out);
            };
            auto mixed = co_await ui::blocking(mix);
            std::optional<std::string> served;
            if (mixed && beside.peek() && shown.peek().file == recording) served = desktop_kit::media::share(out);
            if (served) {
                beside.set(Beside{out, std::move(served)});
            } else {
                // Unserved, it is left out: the page plays the first track until the copy comes.
                std::error_code ec;
                fs::remove(out, ec);
                beside.set(std::nullopt);
            }
        }
        auto job = [recording, cache = *cache]() -> base::Result<fs::path> {
            // Without ffmpeg the recording plays as it is.
            auto ffmpeg = quillora_export::ffmpeg();
            if (!ffmpeg) return recording;
            return stage_file(*ffmpeg, recording, cache);
        };
        auto file = co_await ui::blocking(job);
        if (file && *file != recording) made.set(*file);
    });
    // Swapped while paused: the page's video starts its new source where the old one stood, and
    // the sound beside it goes.
    ui::use_effect([shown, made, playing, beside] {
        const auto& file = made.read();
        if (!file || playing.read()) return;
        const auto before = shown.peek();
        auto served = desktop_kit::media::share(*file);
        if (before.served) desktop_kit::media::unpublish(*before.served);
        shown.set({*file, std::move(served)});
        made.set(std::nullopt);
        beside.set(std::nullopt);
    });
    // The page follows the sound beside: its address, "" while it is being made, or none.
    auto kept = ui::use_once([] { return std::make_shared<std::optional<Beside>>(); });
    ui::use_effect([beside, kept] {
        const auto& now = beside.read();
        if (*kept && (!now || *now != **kept)) let_go(**kept);
        *kept = now;
        std::string url = "null";
        if (now) {
            url.clear();
            base::json::append_string(url, now->served.value_or(""));
        }
        ui::eval("window.tw && window.tw.setBeside(" + url + ")");
    });
    ui::use_drop([shown, kept] {
        if (const auto& served = shown.peek().served) desktop_kit::media::unpublish(*served);
        if (*kept) let_go(**kept);
    });
    return shown;
}

}  // namespace quillora::editor
