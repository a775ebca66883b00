/*
 * Checks the cut into pieces and the speaker choice on computed samples, and decoding, encoding
 * and labelling with a real ffmpeg. For the encoder's failures short scripts take ffmpeg's place,
 * so that it can stop reading, write nothing or fail on demand. The samples are shaped so that the
 * right cut or speaker follows from the constants of the code under test.
 */
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>

#include "base/testing/fake_programs.h"
#include "base/testing/temp_folder.h"
#include "export/ffmpeg/ffmpeg.h"
#include "transcribe/sound.h"
#include "transcribe/testing/fake_gateway.h"

using namespace quillora_transcribe;
using quillora_core::transcript::Segment;
using quillora_core::transcript::Speaker;
namespace fs = std::filesystem;

namespace {

// Aborts without ffmpeg, so its absence can't pass as a skipped test.
fs::path ffmpeg_path() {
    auto found = quillora_export::ffmpeg();
    if (!found) {
        std::fprintf(stderr, "these tests need ffmpeg\n");
        std::abort();
    }
    return *found;
}

// Samples of constant magnitude whose level is `db`.
std::vector<float> at_level(float db, size_t n) { return std::vector<float>(n, std::sqrt(std::pow(10.0f, db / 10.0f))); }

}  // namespace

TEST(PieceEnd, CutsOnlyWhatIsLongerThan620Seconds) {
    // A start other than 0 shows that windows are counted from the piece start, not from the first
    // sample.
    const size_t s = 5000;
    std::vector<float> tone(s + piece_limit + 1);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = std::sin(static_cast<float>(i) * 0.2f);
    std::vector<float> silence(s + piece_limit + 1, 0.0f);

    // The silent case is one sample over the limit, so it is searched: 5000 + 9,280,000 + 1600 =
    // 9,286,600, the middle of the first window.
    struct Case { const std::vector<float>* samples; size_t n; size_t end; const char* why; } cases[] = {
        {&tone, s + piece_limit, s + piece_limit, "exactly 620 s left goes whole"},
        {&tone, s + 10, s + 10, "a short rest goes whole"},
        {&silence, s + piece_limit + 1, s + search_start + window_step, "all equal: the first window wins"},
    };
    for (auto& c : cases)
        EXPECT_EQ(piece_end(std::span(*c.samples).first(c.n), s), c.end) << c.why;
    const size_t cut = piece_end(tone, s);
    EXPECT_LT(cut, tone.size()) << "one sample more is cut";
    EXPECT_GE(cut, s + search_start + window_step);
    // The last window is number 199 and its middle lies one step on, so the bound is 200 steps
    // past search_start, 600 s after the start.
    EXPECT_LE(cut, s + search_start + window_step * window_count);
}

TEST(PieceEnd, TheQuietestWindowWinsAndTheEarlierOfEquals) {
    const size_t s = 0;
    std::vector<float> loud(piece_limit + 100, 0.5f);
    // Makes window k quiet; its direct neighbours overlap it by half and so stay half loud.
    auto quiet = [&](size_t k, float v) {
        for (size_t i = 0; i < window_length; ++i) loud[s + search_start + window_step * k + i] = v;
    };
    quiet(150, 0.1f);
    EXPECT_EQ(piece_end(loud, s), s + search_start + window_step * 150 + window_step);

    quiet(40, 0.01f);
    quiet(120, 0.01f);  // the same energy later on: the earlier stays
    EXPECT_EQ(piece_end(loud, s), s + search_start + window_step * 40 + window_step);

    // The loudest samples are never where the cut goes while a quieter window exists.
    std::vector<float> ramp(piece_limit + 1);
    // Falls steadily, so the last window is the quietest and the cut lands at 600 s.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = 1.0f - static_cast<float>(i) / static_cast<float>(ramp.size());
    EXPECT_EQ(piece_end(ramp, 0), search_start + window_step * (window_count - 1) + window_step);
}

TEST(Speakers, TheFirstTrackMustBeMoreThan3dBQuieterForTheGuest) {
    struct Case { float first_db, second_db; Speaker speaker; } cases[] = {
        {-30, -28, Speaker::You},    // −30 is not below −31
        {-32, -28, Speaker::Guest},
        {-10, -40, Speaker::You},
    };
    for (auto c : cases) {
        auto a = at_level(c.first_db, 32000), b = at_level(c.second_db, 32000);
        EXPECT_EQ(speaker_of(a, b, 0.5, 1.5), c.speaker) << c.first_db << " / " << c.second_db;
    }
}

TEST(Speakers, EmptyRangesAndHostileTimesReadAsSilence) {
    auto loud = at_level(-10, 16000);  // 1 s
    EXPECT_FLOAT_EQ(level_db(loud, 100, 100), -100.0f) << "zero length";
    EXPECT_FLOAT_EQ(level_db(loud, 20000, 30000), -100.0f) << "past the track's end";
    // level_db pulls the end up to the start, which leaves an empty range; the power floor of
    // 1e-10 then gives −100 dB.
    EXPECT_FLOAT_EQ(level_db(loud, 9000, 3000), -100.0f) << "end before start";
    EXPECT_NEAR(level_db(loud, 0, 16000), -10.0f, 0.01f);

    auto quiet = at_level(-60, 16000);
    // −100 is not below −100 − 3, so a tie goes to You.
    EXPECT_EQ(speaker_of(quiet, loud, 2.0, 3.0), Speaker::You) << "both past their end: −100 dB each";
    EXPECT_EQ(speaker_of(quiet, loud, 0.5, 0.5), Speaker::You) << "zero length";
    for (double t : {1e300, -1e300, double(INFINITY), double(-INFINITY), double(NAN)})  // no overflow into an index
        EXPECT_EQ(speaker_of(quiet, loud, t, 1e300), speaker_of(quiet, loud, t, 1e300)) << t;
    // Samples 0 to 14,400 are compared: −60 dB is below −10 − 3.
    EXPECT_EQ(speaker_of(quiet, loud, -5.0, 0.9), Speaker::Guest) << "a negative start counts from 0";
}

TEST(Speakers, EachTrackOfARealFileSpeaksItsOwnHalf) {
    test_support::TempFolder dir;
    transcribe_testing::make_two_tracks(dir / "two.mov");
    // Two segments per half; one past the end of both tracks.
    std::vector<Segment> segments{{0.2, 1.8, "hi"}, {2.2, 3.8, "hello"}, {9.0, 9.5, "late"}};
    auto labelled = label_speakers(ffmpeg_path(), dir / "two.mov", segments);
    ASSERT_TRUE(labelled) << labelled.error().text;
    EXPECT_EQ(segments[0].speaker, Speaker::You);
    EXPECT_EQ(segments[1].speaker, Speaker::Guest);
    EXPECT_EQ(segments[2].speaker, Speaker::You);

    std::vector<Segment> kept{{0.2, 1.8, "hi"}};
    transcribe_testing::make_tone(dir / "one.wav", 1);
    // With one track the first decode succeeds and the second fails. Speakers are written only
    // after both have succeeded, so the list is left as it was.
    auto failed = label_speakers(ffmpeg_path(), dir / "one.wav", kept);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().text.starts_with("ffmpeg couldn't read the sound: ")) << failed.error().text;
    EXPECT_FALSE(kept[0].speaker) << "no segment changes when a track can't be read";
}

TEST(Decode, SixteenThousandMonoSamplesASecond) {
    test_support::TempFolder dir;
    // A stereo source at 44.1 kHz, so both the resampling and the mix to mono have work to do.
    transcribe_testing::make_media({"-f", "lavfi", "-i", "sine=f=300:sample_rate=44100:d=2", "-ac", "2"}, dir / "s.wav");
    auto samples = decode(ffmpeg_path(), dir / "s.wav", "[0:a:0]aresample=async=1:first_pts=0");
    ASSERT_TRUE(samples) << samples.error().text;
    // 2 s at 16,000 samples a second; the slack of 64 samples is 4 ms.
    EXPECT_NEAR(static_cast<double>(samples->size()), 32000, 64);
    float peak = 0;
    for (float v : *samples) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.05f);
}

TEST(Decode, FailuresSayWhatFailed) {
    test_support::TempFolder dir;
    test_support::write_text(dir / "junk.mov", "not a movie");
    // ffmpeg starts here and fails on the input, so the error comes from its exit status; below,
    // it can't be started at all.
    auto unreadable = decode(ffmpeg_path(), dir / "junk.mov", "[0:a:0]anull");
    ASSERT_FALSE(unreadable);
    EXPECT_TRUE(unreadable.error().text.starts_with("ffmpeg couldn't read the sound: ")) << unreadable.error().text;
    EXPECT_NE(unreadable.error().text.back(), '\n') << "the error output is trimmed";

    auto missing = decode(dir / "no-ffmpeg", dir / "junk.mov", "[0:a:0]anull");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().text.starts_with("Starting ffmpeg: ")) << missing.error().text;
}

TEST(Encode, MakesAnMp3OfThePiece) {
    std::vector<float> tone(16000 * 3);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3f * std::sin(static_cast<float>(i) * 0.1f);
    auto mp3 = encode(ffmpeg_path(), tone);
    ASSERT_TRUE(mp3) << mp3.error().text;
    // 3 s at 32 kbit/s, give or take the frames and the tag
    EXPECT_GT(mp3->size(), 8000u);
    // 32,000 bits a second for 3 s are 12,000 bytes.
    EXPECT_LT(mp3->size(), 20000u);
    // An MP3 starts with an ID3 tag or directly with a frame, whose sync begins with 0xFF. encode
    // doesn't return an empty string as a success, so index 0 exists.
    const bool tagged = mp3->starts_with("ID3"), framed = static_cast<unsigned char>((*mp3)[0]) == 0xFF;
    EXPECT_TRUE(tagged || framed);
    auto again = encode(ffmpeg_path(), tone);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *mp3) << "the same samples give the same bytes";
}

TEST(Encode, AnEncoderThatFailsOrStopsReadingIsAnErrorNotADeadProcess) {
    test_support::FakePrograms fakes;
    std::vector<float> lots(16000 * 60, 0.25f);  // far more than a pipe holds
    // encode reports a failed write before it looks at the exit status, so the first script's exit
    // 0 doesn't hide it. The second fails for having no output, the third for its exit status
    // although it wrote some.
    struct Case { const char* script; const char* starts; } cases[] = {
        {"exit 0\n", "Can't write to "},  // reads nothing: the feeder's write fails, the program lives on
        {"cat >/dev/null\nexit 0\n", "ffmpeg couldn't encode the sound to send"},  // succeeds, writes nothing
        {"cat >/dev/null\necho x\nexit 1\n", "ffmpeg couldn't encode the sound to send"},
    };
    for (auto& c : cases) {
        auto fake = fakes.add("ffmpeg", c.script);
        auto mp3 = encode(fake, lots);
        ASSERT_FALSE(mp3) << c.script;
        EXPECT_TRUE(mp3.error().text.starts_with(c.starts)) << mp3.error().text;
    }
    auto gone = encode(fakes.folder / "not-there", lots);
    ASSERT_FALSE(gone);
    EXPECT_TRUE(gone.error().text.starts_with("Starting ffmpeg: ")) << gone.error().text;
}
