// What the noise and music panels leave for the export: the voice cleaned of steady noise only
// where it is, and a song that is not a song failing the export with ffmpeg's own words.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/editor/model/music_edits.h"
#include "app/editor/tests/media_folder.h"
#include "app/editor/tests/take_fixture.h"
#include "base/files.h"
#include "export/ffmpeg/ffmpeg.h"
#include "export/job/export.h"
#include "export/sound/loudness.h"

using namespace quillora::editor;
using editor_test::media;
namespace fs = std::filesystem;

namespace {

// The project both tests start from, 20 seconds at 160 by 90; the song test adds its music before
// the take is made.
Project noisy_take() {
    Project p;
    p.duration = 20;
    p.width = 160;
    p.height = 90;
    return p;
}

// Runs the export to its end before returning. Nobody sets the cancel flag, so the result is
// either a finished video or the export's own error, and the progress is dropped.
quillora_export::Result<void> export_to(const fs::path& take, const fs::path& out) {
    quillora_export::Settings settings;
    settings.width = 640;
    quillora_export::Progress progress;
    std::atomic<bool> cancel{false};
    return quillora_export::export_video(take, out, settings, progress, cancel);
}

// The mean power of the output's sound from `from` to `until` seconds, in dB.
double level(const fs::path& video, double from, double until) {
    auto levels = quillora_export::sound::loudness(*quillora_export::ffmpeg(), video);
    // A failed measurement is recorded as a test failure, and the 0 returned below just lets the
    // caller go on.
    EXPECT_TRUE(levels && *levels);
    if (!levels || !*levels) return 0;
    const auto& l = **levels;
    double power = 0;
    int n = 0;
    for (size_t i = 0; i < l.db.size(); ++i) {
        const double t = static_cast<double>(i) * l.window;
        // Only windows lying wholly inside the stretch count. With windows of 0.5 s, 5.5 to 7.5
        // takes those starting at 5.5, 6, 6.5 and 7.
        if (t < from || t + l.window > until) continue;
        // Decibels are averaged as power, not as numbers: -20 and -40 dB are 0.01 and 0.0001,
        // whose mean 0.00505 is about -23 dB, not -30.
        power += std::pow(10.0, l.db[i] / 10.0);
        ++n;
    }
    return n ? 10 * std::log10(power / n) : 0;
}

}  // namespace

// Exports one take twice with only the noise setting changed, so a difference in level comes from
// that setting. The export is given just the folder, so each change must be on disk before it
// starts.
TEST(NoiseReduction, QuietensTheNoiseAloneAtExport) {
    editor_test::Take take(noisy_take());
    fs::copy_file(media() / "noisy.mov", take.folder / "screen.mov");
    Doc doc = take.open();
    music::set_denoise(doc, true);
    ASSERT_TRUE(export_to(take.folder.path, take.folder / "clean.mp4")) << "cleaned";
    music::set_denoise(doc, false);
    ASSERT_TRUE(export_to(take.folder.path, take.folder / "plain.mp4")) << "plain";

    const double quiet_clean = level(take.folder / "clean.mp4", 5.5, 7.5);
    const double quiet_plain = level(take.folder / "plain.mp4", 5.5, 7.5);
    // Ten decibels less is a tenth of the power.
    EXPECT_LE(quiet_clean, quiet_plain - 10) << quiet_clean << " against " << quiet_plain;
    const double tone_clean = level(take.folder / "clean.mp4", 1, 4);
    const double tone_plain = level(take.folder / "plain.mp4", 1, 4);
    // The tone may move by less than 1 dB either way, which keeps its power between about 0.79 and
    // 1.26 times the plain one.
    EXPECT_LT(std::abs(tone_clean - tone_plain), 1.0) << tone_clean << " against " << tone_plain;
}

TEST(BadSong, ATextFileIsPlacedAndFailsTheExportWithFfmpegsWords) {
    Project p = noisy_take();
    p.music = {{"theme.mp3", "Theme", 1, 6, 0, 1, 0}};
    editor_test::Take take(p);
    fs::copy_file(media() / "tone.mov", take.folder / "screen.mov");
    test_support::TempFolder chosen;
    ASSERT_TRUE(base::files::write_atomic(chosen / "Song.mp3", "these are words, not a song\n"));
    Doc doc = take.open();
    music::change_song(doc, take.folder.path, 0, {(chosen / "Song.mp3").string()});
    // Read back from the file and not from the document, which shows that the change was saved.
    const auto piece = Project::load(take.file)->music.at(0);
    EXPECT_EQ(piece.name, "Song");
    EXPECT_TRUE(fs::exists(take.folder / piece.file));

    const fs::path out = take.folder / "video.mp4";
    auto done = export_to(take.folder.path, out);
    ASSERT_FALSE(done);
    const std::string why = quillora_export::text(done.error());
    // ffmpeg's own words about the song it could not read, not the pipe it stopped reading.
    EXPECT_TRUE(why.starts_with("Encoding failed: ")) << why;
    EXPECT_NE(why.find(piece.file), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(out));
    // The recording is a .mov, so an .mp4 under whatever name would be something the failed export
    // left behind.
    for (const auto& entry : fs::directory_iterator(take.folder.path))
        EXPECT_FALSE(entry.path().extension() == ".mp4") << entry.path();
}
