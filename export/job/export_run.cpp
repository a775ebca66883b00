/*
 * Turns a take into a finished MP4 or GIF at the given path: it finds ffmpeg, builds the scene and
 * compositor from the project, derives the decode rate and frame count from the speed, and hands
 * decoder and encoder arguments to run_pass. The GIF branch runs two passes joined by a palette
 * file; the MP4 branch writes captions and plans the sound first, then runs one. A failing step
 * returns early, and the temporary folders belong to local values, so they are removed on the way
 * out.
 */
#include "export/job/export.h"

#include <cmath>
#include <future>
#include <random>
#include <system_error>

#include "base/numbers.h"
#include "core/events.h"
#include "export/ffmpeg/ffmpeg.h"
#include "export/job/captions.h"
#include "export/pump/decode.h"
#include "export/pump/encode.h"
#include "export/pump/export_pass.h"
#include "export/sound/export_sound.h"
#include "export/sound/sound_script.h"
#include "render/compose.h"
#include "render/image.h"

namespace quillora_export {

namespace fs = std::filesystem;
using quillora_core::project::Project;

namespace {

// An ffmpeg already present is returned at once and leaves the progress untouched. Otherwise the
// download is shown in thousandths: a fraction of 0.5 is stored as 500 of 1000.
Result<fs::path> find_ffmpeg(Progress& progress, const std::atomic<bool>& cancel) {
    if (auto found = ffmpeg()) return *found;
    progress.downloading.store(true, std::memory_order_relaxed);
    progress.total.store(1000, std::memory_order_relaxed);
    auto got = ensure_ffmpeg(
        [&](float f) { progress.done.store(static_cast<uint64_t>(f * 1000), std::memory_order_relaxed); },
        [&] { return cancel.load(std::memory_order_relaxed); });
    progress.downloading.store(false, std::memory_order_relaxed);
    // Asked before the result is looked at, so a cancel is reported as a cancel whether the
    // download failed because of it or still finished.
    if (cancel.load(std::memory_order_relaxed)) return std::unexpected(cancelled());
    return got;
}

// A missing or unreadable pointer log only means no cursor and no click rings.
quillora_core::events::EventLog pointer_log(const fs::path& take) {
    return quillora_core::events::load(take / "events.json").value_or(quillora_core::events::EventLog{});
}

// Empty when the background isn't an image. Unlike the pointer log, a picture that can't be loaded
// ends the export.
Result<std::optional<quillora_render::Pixmap>> background_picture(const fs::path& take, const Project& project) {
    const auto* image = std::get_if<quillora_core::project::Image>(&project.style.background);
    if (!image) return std::nullopt;
    auto picture = quillora_render::compose::load_image(take / image->path);
    if (!picture)
        return std::unexpected(failed("Reading the background picture " + image->path + ": " + picture.error().text));
    return std::optional(std::move(*picture));
}

// A private folder for the palette of a GIF, removed with everything in it when done.
struct Scratch {
    fs::path path;
    ~Scratch() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// create_directory gives false without an error when a folder of that name exists, so only that
// case tries another name; a real error ends the loop at once.
Result<void> make_scratch(Scratch& scratch) {
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return std::unexpected(failed(ec.message()));
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path p = base / ("quillora-palette-" + std::to_string(std::uniform_int_distribution<uint32_t>()(random)));
        if (fs::create_directory(p, ec)) {
            fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace, ec);
            // Absolute, since ffmpeg gets the palette's path and TMPDIR may be relative.
            scratch.path = fs::absolute(p, ec);
            // Keeps the path as it was made, so that the destructor still finds the folder to
            // remove.
            if (ec) scratch.path = p;
            return {};
        }
        if (ec) return std::unexpected(failed("Making a temporary folder: " + ec.message()));
    }
    return std::unexpected(failed("Making a temporary folder: every name tried was taken"));
}

}  // namespace

Result<void> run(const fs::path& take, const Project& project, const fs::path& output, const Settings& settings,
                 Progress& progress, const std::atomic<bool>& cancel) {
    const fs::path ffmpeg_path = TRY(find_ffmpeg(progress, cancel));
    const fs::path recording = take / "screen.mov";
    // ffmpeg needs a third of a second to start and list the recording: let it do so while the
    // scene is built and the sound is planned.
    auto matrix = std::async(std::launch::async, recording_matrix, ffmpeg_path, recording);
    const auto log = pointer_log(take);
    // From here until its result is taken, an early return still waits for the matrix lookup,
    // since a future from std::async blocks in its destructor.
    const auto picture = TRY(background_picture(take, project));

    const auto scene = quillora_render::Scene::create(project, log);
    const auto [width, height] = scene.output_size(settings.width);
    auto compositor = quillora_render::compose::Compositor::with_image(scene, width, height, picture);
    if (!compositor) return std::unexpected(failed(compositor.error()));
    const DecodeSize decode = decode_size(scene, width, height);

    const auto timeline = project.timeline();
    const double speed = project.effective_speed();
    const uint32_t fps = std::max<uint32_t>(settings.fps, 1);
    // Frames taken per second of recording: at 30 fps and speed 2 it is 15, and those 15 played at
    // 30 fps last half a second.
    const double rate = fps / speed;
    // True unless the timeline is one range as long as the whole recording; only the sound
    // planning needs it.
    const bool cut = timeline.ranges.size() != 1 || timeline.duration() < project.duration;

    Pass pass{.ffmpeg = ffmpeg_path, .decoder = decoder_args(recording, rate, decode)};
    Pumping pumping{.decode_width = decode.width,
                    .decode_height = decode.height,
                    .fade_frames = static_cast<uint32_t>(base::num::round_half_away(fps * 0.2)),
                    .decode_rate = rate,
                    .decoded = Layout::Yuv420p};
    // A minute of kept recording at 30 fps and speed 2 gives 60 * 30 / 2 = 900 frames. A part
    // frame counts as a whole one, and the minimum of 1 keeps the progress total from being zero.
    const uint64_t expected =
        std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(timeline.duration() * fps / speed)));

    if (settings.format == Format::Gif) {
        // Two passes over the frames: a palette made while they stream by, then the GIF made
        // with it, so no pass holds every frame in memory.
        Scratch scratch;
        // The folder lives until this branch returns, so the palette is still there while the
        // second pass reads it.
        TRY_VOID(make_scratch(scratch));
        const fs::path palette = scratch.path / "palette.png";
        progress.total.store(2 * expected, std::memory_order_relaxed);
        progress.done.store(0, std::memory_order_relaxed);
        pass.encoder = gif_palette_args(width, height, fps, palette);
        // A future gives its result only once; the second pass gets the matrix by copying this
        // value.
        pumping.matrix = matrix.get();
        TRY_VOID(run_pass(pass, scene, timeline, *compositor, pumping, progress, cancel));
        Pumping second = pumping;
        // Goes on from the count the first pass really reached, not the estimate: with 900
        // expected and 898 done, the total becomes 1798 and the bar doesn't jump.
        second.done_before = progress.done.load(std::memory_order_relaxed);
        progress.total.store(second.done_before + expected, std::memory_order_relaxed);
        pass.encoder = gif_args(width, height, fps, palette, output);
        return run_pass(pass, scene, timeline, *compositor, second, progress, cancel);
    }

    // Every caption failure comes before the sound is planned and the decoder starts.
    const bool burned = settings.captions == Captions::Burned;
    // Declared outside the block below because the encoder needs the folder until the pass at the
    // end is over.
    CaptionsFolder captions_folder;
    if (settings.captions != Captions::Off) {
        const auto texts = TRY(write_captions(take, timeline, speed, output));
        if (burned) {
            // Checked after write_captions on purpose: export_project keeps the caption files on
            // this error, so they must already be on disk.
            if (!has_filter(ffmpeg_path)) return std::unexpected(missing_libass());
            TRY_VOID(make_captions_folder(captions_folder, texts.srt));
            pass.encoder_folder = captions_folder.path;
        }
    }

    Mp4 mp4{.width = width, .height = height, .fps = fps, .recording = recording, .muted = settings.muted,
            .burned = burned, .output = output};
    sound::GraphArgs graph;  // its script file must outlive the encoder
    // When muted, nothing is planned, and mp4 keeps its default songs and sound graph.
    if (!settings.muted) {
        auto sound = TRY(plan_sound(ffmpeg_path, take, project, timeline, cut));
        mp4.songs = std::move(sound.songs);
        if (sound.graph) {
            graph = TRY(sound::graph_args(*sound.graph));
            mp4.sound_graph = graph.args;
        }
    }
    // Replaces whatever a download left in the counters, such as a total of 1000.
    progress.total.store(expected, std::memory_order_relaxed);
    progress.done.store(0, std::memory_order_relaxed);
    pass.encoder = mp4_args(mp4);
    Pumping planar = pumping;
    planar.matrix = matrix.get();
    planar.encoded = Layout::Yuv420p;
    return run_pass(pass, scene, timeline, *compositor, planar, progress, cancel);
}

}  // namespace quillora_export
