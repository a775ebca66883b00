// The recording the stage plays: one with several sound tracks from a copy that mixes them, its
// picture copied as it is, kept in the cache and never in the take, made once and again only
// when the recording changes.
#include "app/editor/preview/stage_recording.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "app/editor/preview/tests/copy_marks.h"
#include "app/shell/preview_cache.h"
#include "base/process.h"
#include "base/testing/temp_folder.h"

namespace fs = std::filesystem;
using namespace quillora::editor;
using namespace std::chrono_literals;
using test_support::TempFolder;

namespace {

// A 4 s recording: a moving picture and a track for each tone (Hz; 0 is a silent track).
void make_recording(const fs::path& file, const std::vector<int>& tones) {
    base::process::Command c;
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=30:duration=4"};
    for (int hz : tones)
        c.argv.insert(c.argv.end(), {"-f", "lavfi", "-i",
                                     hz ? "sine=frequency=" + std::to_string(hz) + ":sample_rate=48000:duration=4"
                                        : "anullsrc=channel_layout=mono:sample_rate=48000:duration=4"});
    for (size_t i = 0; i <= tones.size(); ++i) c.argv.insert(c.argv.end(), {"-map", std::to_string(i)});
    c.argv.insert(c.argv.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-t", "4", file.string()});
    auto made = base::process::run(c);
    ASSERT_TRUE(made && made->ok()) << (made ? made->error : made.error().text);
}

std::string ffmpeg_output(const std::vector<std::string>& args) {
    base::process::Command c;
    c.argv = {"ffmpeg", "-v", "error", "-nostdin"};
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    auto done = base::process::run(c);
    return done && done->ok() ? done->output : "";
}

size_t sound_tracks(const fs::path& file) {
    base::process::Command c;
    c.argv = {"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries", "stream=index", "-of", "csv=p=0",
              file.string()};
    auto done = base::process::run(c);
    size_t n = 0;
    if (done && done->ok())
        for (char ch : done->output) n += ch == '\n';
    return n;
}

// The amplitude of the `hz` tone in the first sound track, as a fraction of full scale.
double amplitude(const fs::path& file, double hz) {
    const std::string pcm =
        ffmpeg_output({"-i", file.string(), "-map", "0:a:0", "-ac", "1", "-ar", "48000", "-f", "s16le", "-"});
    std::vector<int16_t> samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    std::complex<double> sum;
    for (size_t i = 0; i < samples.size(); ++i)
        sum += double(samples[i]) * std::polar(1.0, -2 * std::numbers::pi * hz * double(i) / 48000);
    return samples.empty() ? 0 : 2 * std::abs(sum) / double(samples.size()) / 32768.0;
}

// The picture's packets, hashed: the same only when copied as they are.
std::string picture_hash(const fs::path& file) {
    return ffmpeg_output({"-i", file.string(), "-map", "0:v:0", "-c", "copy", "-f", "md5", "-"});
}

// When each stream starts, by ffprobe.
std::vector<double> starts(const fs::path& file) {
    base::process::Command c;
    c.argv = {"ffprobe", "-v", "error", "-show_entries", "stream=start_time", "-of", "csv=p=0", file.string()};
    auto done = base::process::run(c);
    std::vector<double> out;
    if (!done || !done->ok()) return out;
    for (size_t at = 0, end; (end = done->output.find('\n', at)) != std::string::npos; at = end + 1)
        out.push_back(std::stod(done->output.substr(at, end - at)));
    return out;
}

ino_t inode(const fs::path& file) {
    struct stat st{};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

const fs::path ffmpeg = "ffmpeg";

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

fs::path copy_of(const TempFolder& cache, const TempFolder& take) {
    return quillora::preview_cache::files_of(cache.path, take.path).copy;
}

}  // namespace

// Every track is heard from one, at its own level, in step with the picture, which is copied.
TEST(StageRecording, SeveralTracksPlayFromACopyThatMixesThem) {
    struct Case {
        std::vector<int> tones;
        bool copied;
    };
    const Case cases[] = {
        {{500}, false},             // one track plays as it is
        {{500, 1000}, true},        // the microphone and the computer's sound
        {{0, 1000}, true},          // a silent microphone hides nothing
        {{300, 500, 1000}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tones.size());
        TempFolder take, cache;
        const fs::path recording = take / "screen.mov";
        make_recording(recording, c.tones);
        auto file = stage_file(ffmpeg, recording, cache.path);
        ASSERT_TRUE(file) << file.error().text;
        EXPECT_EQ(names_in(take.path), std::vector<std::string>{"screen.mov"}) << "the take holds no copy";
        if (!c.copied) {
            EXPECT_EQ(*file, recording);
            EXPECT_TRUE(names_in(cache.path).empty());
            continue;
        }
        EXPECT_EQ(*file, copy_of(cache, take));
        EXPECT_FALSE(fs::exists(quillora::preview_cache::files_of(cache.path, take.path).working));
        EXPECT_EQ(sound_tracks(*file), 1u);
        for (int hz : c.tones)
            if (hz) EXPECT_NEAR(amplitude(*file, hz), 0.125, 0.03) << hz << " Hz";
        EXPECT_EQ(picture_hash(*file), picture_hash(recording));
        const auto times = starts(*file);
        ASSERT_EQ(times.size(), 2u);
        EXPECT_NEAR(times[1], times[0], 0.1) << "the sound starts with the picture";
        EXPECT_EQ(sound_tracks(recording), c.tones.size()) << "the recording stays as it was";
    }
}

// Until the copy is made, the tracks after the first, which the page's player doesn't play, are
// heard beside the recording: mixed at their own levels into a sound file without the first, made
// only for a recording whose copy is still to come.
TEST(StageRecording, TheTracksAfterTheFirstPlayBesideTheRecordingUntilItsCopyIsMade) {
    struct Case {
        std::vector<int> tones;
        size_t tracks;  // what copy_tracks tells
    };
    const Case cases[] = {
        {{500}, 0},  // one track: nothing beside it, no copy
        {{500, 1000}, 2},
        {{300, 500, 1000}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tones.size());
        TempFolder take, cache, out;
        const fs::path recording = take / "screen.mov";
        make_recording(recording, c.tones);
        EXPECT_EQ(copy_tracks(ffmpeg, recording, cache.path), c.tracks);
        const fs::path beside = out / "beside.wav";
        auto mixed = beside_sound(ffmpeg, recording, c.tones.size(), beside);
        if (c.tones.size() < 2) {
            EXPECT_FALSE(mixed);
            EXPECT_FALSE(fs::exists(beside));
            continue;
        }
        ASSERT_TRUE(mixed) << mixed.error().text;
        EXPECT_LT(amplitude(beside, c.tones[0]), 0.005) << "the first track plays in the recording itself";
        for (size_t k = 1; k < c.tones.size(); ++k) EXPECT_NEAR(amplitude(beside, c.tones[k]), 0.125, 0.03) << c.tones[k] << " Hz";
        EXPECT_EQ(names_in(take.path), std::vector<std::string>{"screen.mov"});
        // Once the copy is made, nothing more is to be made beside it.
        ASSERT_TRUE(stage_file(ffmpeg, recording, cache.path));
        EXPECT_EQ(copy_tracks(ffmpeg, recording, cache.path), 0u);
    }
    // A recording that is no file has nothing to mix.
    TempFolder out;
    EXPECT_FALSE(beside_sound(ffmpeg, out / "missing.mov", 2, out / "beside.wav"));
    EXPECT_FALSE(fs::exists(out / "beside.wav"));
}

// Made once: opened again, the copy is played as it is; a recording changed since (compacted, a
// sound mixed in) gets a new one.
TEST(StageRecording, TheCopyIsMadeAgainOnlyForAChangedRecording) {
    TempFolder take, cache;
    const fs::path recording = take / "screen.mov";
    make_recording(recording, {500, 1000});
    EXPECT_FALSE(quillora::preview_cache::fresh(cache.path, take.path));
    ASSERT_TRUE(stage_file(ffmpeg, recording, cache.path));
    const fs::path copy = copy_of(cache, take);
    ASSERT_EQ(quillora::preview_cache::fresh(cache.path, take.path), copy);
    const ino_t first = inode(copy);
    // Without ffmpeg at hand, a fresh copy needs none.
    auto again = stage_file("/nonexistent/ffmpeg", recording, cache.path);
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(*again, copy);
    EXPECT_EQ(inode(copy), first);

    // The recording replaced by one with other tones.
    make_recording(take / "other.mov", {300, 700});
    fs::rename(take / "other.mov", recording);
    EXPECT_FALSE(quillora::preview_cache::fresh(cache.path, take.path));
    ASSERT_TRUE(stage_file(ffmpeg, recording, cache.path));
    EXPECT_NE(inode(copy), first);
    EXPECT_GT(amplitude(copy, 700), 0.08);
    EXPECT_LT(amplitude(copy, 1000), 0.01);
}

// A recording that is no regular file is played as it is, and no program reads it: ffmpeg would
// wait on a pipe for good.
TEST(StageRecording, ARecordingThatIsNoFileIsLeftAlone) {
    TempFolder take, cache;
    const fs::path recording = take / "screen.mov";
    ASSERT_EQ(::mkfifo(recording.c_str(), 0600), 0);
    auto file = stage_file("/nonexistent/ffmpeg", recording, cache.path);
    ASSERT_TRUE(file) << file.error().text;
    EXPECT_EQ(*file, recording);
    EXPECT_FALSE(quillora::preview_cache::fresh(cache.path, take.path));
}

// A two-track take opened, then compacted as every take is, then opened again: its folder holds
// its recording and nothing more, and the cache one copy, of the compacted picture.
TEST(StageRecording, ATwoTrackTakeHoldsNoSecondPicture) {
    TempFolder take, cache;
    const fs::path recording = take / "screen.mov";
    make_recording(recording, {500, 1000});
    ASSERT_TRUE(stage_file(ffmpeg, recording, cache.path));
    // Compaction: every stream carried over, the picture encoded anew, moved over the recording.
    const std::string compacted = ffmpeg_output({"-y", "-i", recording.string(), "-map", "0", "-c:v", "libx264",
                                                 "-preset", "ultrafast", "-crf", "40", "-c:a", "copy",
                                                 (take / ".compacting.mov").string()});
    ASSERT_TRUE(fs::exists(take / ".compacting.mov"));
    fs::rename(take / ".compacting.mov", recording);
    auto file = stage_file(ffmpeg, recording, cache.path);
    ASSERT_TRUE(file) << file.error().text;
    EXPECT_EQ(names_in(take.path), std::vector<std::string>{"screen.mov"});
    EXPECT_EQ(*file, copy_of(cache, take));
    EXPECT_EQ(picture_hash(*file), picture_hash(recording)) << "the compacted picture";
    EXPECT_EQ(names_in(cache.path).size(), 2u) << "one copy and the note of its take";
}

// The copy keeps the sound with the picture it was recorded with: a take whose picture flashes
// white and whose two tracks each burst at the same marks gives a copy whose picture and sound
// start together, whose white frames stay where the take put them, and whose one track sounds
// both bursts within 0.1 s of each white frame, as a person sees a word's lips move.
TEST(StageRecording, TheCopyKeepsTheSoundWithThePicture) {
    const std::vector<int> tones = {500, 1000};
    const std::vector<double> marks = {1, 3};
    TempFolder take, cache;
    const fs::path recording = take / "screen.mov";
    auto made = copy_marks::make_marked_take(recording, 4, tones, marks);
    ASSERT_TRUE(made) << made.error().text;
    auto file = stage_file(ffmpeg, recording, cache.path);
    ASSERT_TRUE(file) << file.error().text;
    ASSERT_EQ(*file, copy_of(cache, take)) << "a two-track take plays from a copy";
    std::vector<int> bursts;
    for (int hz : tones) bursts.push_back(copy_marks::burst_hz(hz));
    const auto found = copy_marks::marks_in(*file, bursts);
    ASSERT_TRUE(found) << found.error().text;
    std::printf("The copy's picture starts at %.3f s and its sound at %.3f s.\n", found->video_start,
                found->audio_start);
    EXPECT_NEAR(found->audio_start, found->video_start, 0.1) << "the copy's picture and sound start apart";
    ASSERT_EQ(found->marks.size(), marks.size()) << "white frames in the copy";
    for (size_t i = 0; i < marks.size(); ++i) {
        const auto& mark = found->marks[i];
        EXPECT_NEAR(mark.flash - found->video_start, marks[i], 0.05) << "the copy's picture moved";
        for (size_t k = 0; k < tones.size(); ++k) {
            SCOPED_TRACE("the burst of the " + std::to_string(tones[k]) + " Hz track, at the mark of " +
                         std::to_string(marks[i]) + " s");
            ASSERT_TRUE(mark.bursts[k]) << "no burst within a second of the white frame at " << mark.flash << " s";
            std::printf("Mark at %.1f s: white frame at %.3f s, the %d Hz track's burst at %.3f s.\n", marks[i],
                        mark.flash, tones[k], *mark.bursts[k]);
            EXPECT_NEAR(*mark.bursts[k], mark.flash, 0.1) << "the sound is heard away from its picture";
        }
    }
}
