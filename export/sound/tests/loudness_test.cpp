/*
 * Tests loudness measuring from the inside out. The meter is first fed raw float bytes in memory
 * and compared with a plain calculation. Track counting and whole measurements then run on small
 * generated movies, or on shell scripts that stand in for ffmpeg where exact output or a failure
 * is needed. A missing sound track, a failed run and a program that can't start must stay
 * distinguishable in the results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "base/testing/fake_programs.h"
#include "base/testing/temp_folder.h"
#include "core/blanks.h"
#include "export/sound/audio_tracks.h"
#include "export/sound/loudness.h"
#include "export/sound/tests/sound_fixtures.h"

namespace quillora_export::sound {
namespace {
namespace fs = std::filesystem;
using namespace sound_fixtures;

// Copies the floats in the machine's own byte order, four bytes each, the form in which the meter
// is fed.
std::string bytes_of(const std::vector<float>& samples) {
    std::string out(samples.size() * 4, '\0');
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

// The levels as computed over all samples at once, for comparison with the streamed meter.
std::vector<float> levels_at_once(const std::vector<float>& samples) {
    std::vector<float> out;
    for (size_t start = 0; start < samples.size(); start += window_samples) {
        size_t end = std::min(start + window_samples, samples.size());
        double sum = 0;
        // The cast comes before the multiplication, so each square is computed and summed in
        // double.
        for (size_t i = start; i < end; ++i) sum += static_cast<double>(samples[i]) * samples[i];
        // The last window passes its real sample count, so a short one isn't averaged as if it
        // were full.
        out.push_back(level(sum, end - start));
    }
    return out;
}

TEST(Meter, StreamedLevelsMatchWholeReading) {
    std::vector<float> samples;
    // Two full windows and 123 samples more give three levels.
    for (size_t i = 0; i < 2 * window_samples + 123; ++i) samples.push_back(static_cast<float>(std::sin(i * 0.01) * 0.3));
    const std::string bytes = bytes_of(samples) + "\x01\x02";  // a split last sample is dropped
    const auto want = levels_at_once(samples);
    ASSERT_EQ(want.size(), 3u);
    // Pieces of 1, 3 and 5 bytes split samples across calls, so the meter has to carry the
    // leftover bytes over to the next feed.
    for (size_t piece : {1u, 3u, 5u, 4096u, 1u << 20}) {
        Meter m;
        for (size_t at = 0; at < bytes.size(); at += piece) feed(m, std::string_view(bytes).substr(at, piece));
        EXPECT_EQ(finish(m), want) << "pieces of " << piece << " bytes";
    }
}

TEST(Meter, LevelsAreAlwaysFinite) {
    const float inf = std::numeric_limits<float>::infinity();
    // The ten samples of 0.5 have a mean square of 0.25, about −6.02 dB. The NaN silences its
    // whole window: with only that sample zeroed, the mean square would be 0.125, about −9.03 dB.
    // The infinite case expects the level of the largest float, about 770.6 dB.
    struct Case { const char* what; std::vector<float> samples; float want; } cases[] = {
        {"digital silence", std::vector<float>(window_samples, 0.0f), -180.0f},
        {"full scale", std::vector<float>(window_samples, 1.0f), 0.0f},
        {"a short last window is its own mean", std::vector<float>(10, 0.5f), static_cast<float>(20 * std::log10(0.5))},
        {"a NaN sample counts as silence", {std::nanf(""), 0.5f}, -180.0f},
        {"an infinite sample stays finite", {inf, 0.5f}, static_cast<float>(20 * std::log10(std::numeric_limits<float>::max()))},
    };
    for (auto& c : cases) {
        Meter m;
        feed(m, bytes_of(c.samples));
        auto db = finish(m);
        ASSERT_EQ(db.size(), 1u) << c.what;
        EXPECT_NEAR(db[0], c.want, 1e-4) << c.what;
        // What is measured must read back from loudness.json.
        auto back = quillora_core::blanks::parse_loudness(to_json(quillora_core::blanks::Loudness{0.05, db}));
        EXPECT_TRUE(back) << c.what;
    }
    // Three bytes are less than one sample.
    Meter nothing;
    feed(nothing, "\x01\x02\x03");
    EXPECT_TRUE(finish(nothing).empty());  // an empty sound stream has no levels
}

struct Measure : testing::Test {
    test_support::TempFolder folder;
};

TEST_F(Measure, CountsSoundTracks) {
    for (int tracks : {0, 1, 2}) {
        auto file = folder / (std::to_string(tracks) + ".mov");
        recording(file, tracks, 0.3);
        auto got = audio_tracks(ffmpeg_path(), file);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, static_cast<size_t>(tracks));
    }
    auto missing = audio_tracks(ffmpeg_path(), folder / "none.mov");
    // The result itself must be present: an unreadable movie counts as zero tracks, not as an
    // error.
    ASSERT_TRUE(missing);  // a file ffmpeg can't read has no sound
    EXPECT_EQ(*missing, 0u);
    // Here the movie exists from the loop above, so the error can only come from the program that
    // can't be started.
    EXPECT_FALSE(audio_tracks(folder / "no-ffmpeg", folder / "0.mov"));
}

TEST_F(Measure, CountsListedLinesOnly) {
    test_support::FakePrograms fake;
    // Three lines count: one with a language tag and a carriage return, one plain, and one ending
    // in a byte that isn't UTF-8. The video stream and the line that merely mentions audio don't.
    // The exit code 1 must not matter, since ffmpeg also exits with an error when it is given an
    // input but no output.
    auto program = fake.add("ffmpeg",
                            "printf '  Stream #0:0: Video: h264\\r\\n  Stream #0:1(eng): Audio: aac\\r\\n"
                            "  Stream #0:2: Audio: pcm\\nAudio: not a stream\\n  Stream #0:3: Audio: \\377\\n' >&2\n"
                            "exit 1\n");
    auto got = audio_tracks(program, "any.mov");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 3u);
}

TEST_F(Measure, SilenceThenSine) {
    // 1 s of digital silence, then 1 s of a 440 Hz sine at amplitude 0.5 (−9.03 dB), 48 kHz PCM.
    auto file = folder / "sine.mov";
    make(file, {"-f", "lavfi", "-i", "aevalsrc=exprs='if(lt(t,1),0,0.5*sin(2*PI*440*t))':s=48000:d=2", "-c:a",
                "pcm_s16le"});
    auto got = loudness(ffmpeg_path(), file);
    ASSERT_TRUE(got) << text(got.error());
    ASSERT_TRUE(*got);
    const auto& db = (*got)->db;
    EXPECT_EQ((*got)->window, 0.05);
    // Two seconds in windows of 0.05 s make 40 levels, give or take one at the end.
    EXPECT_NEAR(static_cast<double>(db.size()), 40, 1);
    // Stops the test before the loops below read up to index 37.
    ASSERT_GE(db.size(), 38u);
    // Window 19 ends right at the change from silence to sine, so neither loop checks it.
    for (size_t i = 0; i < 19; ++i) EXPECT_EQ(db[i], -180.0f) << i;
    for (size_t i = 20; i < 38; ++i) EXPECT_NEAR(db[i], -9.03, 0.3) << i;
}

TEST_F(Measure, BothTracksAndNoSound) {
    // Track 1 silent, track 2 loud: only a mix of both is loud.
    auto two = folder / "two.mov";
    make(two, {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-f", "lavfi", "-i", "sine=f=440:sample_rate=48000",
               "-t", "0.5", "-map", "0", "-map", "1", "-c:a", "pcm_s16le"});
    auto got = loudness(ffmpeg_path(), two);
    ASSERT_TRUE(got && *got);
    ASSERT_FALSE((*got)->db.empty());
    EXPECT_GT((*got)->db[3], -40.0f);

    auto silent_video = folder / "video.mov";
    recording(silent_video, 0, 0.3);
    auto none = loudness(ffmpeg_path(), silent_video);
    // No sound track is a success that holds no value, not an error.
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

TEST_F(Measure, FailuresAndChattyErrorOutput) {
    // Both scripts tell the two runs apart by their arguments: a call that mentions f32le asks for
    // samples, any other gets the track list.
    test_support::FakePrograms fake;
    // Lists one sound track; when asked for samples, floods its error output before writing
    // them, which stalls unless both outputs are read at once.
    auto chatty = fake.add("chatty",
                           "case \"$*\" in *f32le*) head -c 1000000 /dev/zero | tr '\\000' x >&2; head -c 3200 /dev/zero;;\n"
                           "*) echo '  Stream #0:0: Audio: pcm' >&2; exit 1;; esac\n");
    auto got = loudness(chatty, "any.mov");
    ASSERT_TRUE(got) << text(got.error());
    ASSERT_TRUE(*got);
    // The 3200 zero bytes are 800 silent samples, which must come out as a single level at the
    // floor.
    EXPECT_EQ((*got)->db, std::vector<float>{-180.0f});

    auto broken = fake.add("broken",
                           "case \"$*\" in *f32le*) printf '\\n  Invalid data found  \\n' >&2; exit 1;;\n"
                           "*) echo '  Stream #0:0: Audio: pcm' >&2; exit 1;; esac\n");
    // This script still lists a track, so the failure comes from reading the samples. The blank
    // line and the spaces around its message must be trimmed away.
    auto failed = loudness(broken, "any.mov");
    ASSERT_FALSE(failed);
    EXPECT_EQ(text(failed.error()), "Reading the sound failed: Invalid data found");

    EXPECT_FALSE(loudness(folder / "no-ffmpeg", "any.mov"));
}

}  // namespace
}  // namespace quillora_export::sound
