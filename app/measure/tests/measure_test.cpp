// Measuring a take's sound on recordings made with ffmpeg's generated sources.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/measure/measure.h"
#include "base/process.h"
#include "base/testing/http_server.h"
#include "base/testing/temp_folder.h"
#include "core/blanks.h"
#include "export/ffmpeg/ffmpeg.h"
#include "export/ffmpeg/tools.h"

namespace fs = std::filesystem;
using quillora::measure::measure;

namespace {

// Puts the arguments between the common flags and the output path, so they hold both inputs and
// encoders. The ASSERT returns only from this helper: the test is marked failed, but its body runs
// on without the recording.
void make(const fs::path& out, std::vector<std::string> args) {
    base::process::Command c{{quillora_export::ffmpeg().value_or("ffmpeg").string(), "-v", "error", "-nostdin", "-y"}};
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    c.argv.push_back(out.string());
    auto r = base::process::run(c);
    ASSERT_TRUE(r && r->ok()) << (r ? r->error : r.error().text);
}

}  // namespace

// The source is silent for its first second, then a 440 Hz sine at half of full scale, so the
// first and last levels must differ widely.
TEST(Measure, ToneIsMeasuredAndKept) {
    test_support::TempFolder take;
    make(take / "screen.mov", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2", "-f", "lavfi", "-i",
                               "aevalsrc=exprs='if(lt(t,1),0,0.5*sin(2*PI*440*t))':s=48000:d=2", "-c:v", "mpeg4",
                               "-c:a", "pcm_s16le"});
    auto levels = measure(take.path);
    ASSERT_TRUE(levels) << quillora_export::text(levels.error());
    ASSERT_TRUE(*levels);
    // Two seconds give about 40 levels, one for each 50 ms; the tolerance of one allows for a
    // partial step at the end.
    EXPECT_NEAR((*levels)->db.size(), 40u, 1u);
    EXPECT_LT((*levels)->db.front(), -100);
    // An amplitude of 0.5 peaks near -6 dB and has an RMS near -9 dB, so the tone clears -12
    // either way.
    EXPECT_GT((*levels)->db.back(), -12);

    // Exact equality after reading the file back: saving and parsing must not change the levels.
    auto kept = quillora_core::blanks::parse_loudness(test_support::read_text(take / "loudness.json"));
    ASSERT_TRUE(kept) << kept.error().text;
    EXPECT_EQ(*kept, **levels);
}

TEST(Measure, LevelsThatCantBeKeptAreStillAnswered) {
    test_support::TempFolder take;
    make(take / "screen.mov", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-f", "lavfi", "-i",
                               "sine=frequency=440:duration=1", "-c:v", "mpeg4", "-c:a", "pcm_s16le"});
    // A folder where the file goes: no write can replace it, whoever runs the test.
    fs::create_directory(take / "loudness.json");
    auto levels = measure(take.path);
    ASSERT_TRUE(levels) << quillora_export::text(levels.error());
    ASSERT_TRUE(*levels);
    // One second at the same 50 ms step gives about 20 levels.
    EXPECT_NEAR((*levels)->db.size(), 20u, 1u);
    EXPECT_TRUE(fs::is_directory(take / "loudness.json"));
}

TEST(Measure, NoSoundTrackWritesNothing) {
    test_support::TempFolder take;
    make(take / "screen.mov", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mpeg4"});
    auto levels = measure(take.path);
    ASSERT_TRUE(levels) << quillora_export::text(levels.error());
    // The outer result succeeds and the inner optional is empty: a recording without sound is no
    // failure.
    EXPECT_FALSE(*levels);
    EXPECT_FALSE(fs::exists(take / "loudness.json"));
}

TEST(Measure, AMissingFfmpegKeepsItsKindAndWritesNothing) {
    test_support::TempFolder take;
    // The take folder has no "screen.mov", so the finder's error has to come back before the
    // recording is touched.
    auto missing = measure(take.path, [] {
        return quillora_export::Result<fs::path>(std::unexpected(quillora_export::ffmpeg_missing("no network")));
    });
    ASSERT_FALSE(missing);
    EXPECT_TRUE(quillora_export::is_ffmpeg_missing(missing.error()));

    EXPECT_FALSE(fs::exists(take / "loudness.json"));
}

TEST(Measure, NoFfmpegToBeHadKeepsItsKind) {
    test_support::TempFolder take;
    // Each request gets a 404, so the download fails and the real ensure_ffmpeg has to produce the
    // error, which measure must pass on with its kind intact.
    test_support::HttpServer site([](const test_support::Received&) { return test_support::Answer{.status = 404}; });
    quillora_export::Places nowhere{take / "tools", std::nullopt, {}, take / "none"};
    quillora_export::tools::Download from{site.base(), "linux", "amd64", quillora_export::http::config()};
    auto got = measure(take.path, [&] {
        return quillora_export::ensure_ffmpeg(nowhere, from, [](float) {}, [] { return false; });
    });
    ASSERT_FALSE(got);
    EXPECT_TRUE(quillora_export::is_ffmpeg_missing(got.error())) << quillora_export::text(got.error());
    EXPECT_TRUE(quillora_export::text(got.error()).starts_with("Getting ffmpeg: "));
}
