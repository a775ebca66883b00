/*
 * Runs measure() on temporary take folders and checks its three outcomes: loudness values, an
 * empty optional, or an error. The first two need a working ffmpeg, since make() generates
 * screen.mov in the take before measure() reads it; the last instead passes its own places and
 * download source.
 */
#include <gtest/gtest.h>

#include "app/editor/measuring/measure.h"
#include "base/process.h"
#include "base/testing/http_server.h"
#include "base/testing/temp_folder.h"
#include "export/ffmpeg.h"
#include "export/tools.h"

using quillora::editor::measure;

namespace {

// A failed ASSERT_TRUE returns from this helper only: the calling test is marked failed but still
// goes on to measure(). The output path goes last because ffmpeg applies the options before it to
// that output.
void make(const std::filesystem::path& out, std::vector<std::string> args) {
    auto c = quillora_export::tools::command(quillora_export::ffmpeg().value_or("ffmpeg"));
    c.argv.insert(c.argv.end(), {"-v", "error", "-nostdin", "-y"});
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    c.argv.push_back(out.string());
    auto r = base::process::run(c);
    ASSERT_TRUE(r && r->ok()) << (r ? r->error : r.error().text);
}

}  // namespace

TEST(MeasureTake, AToneIsMeasuredAndKept) {
    test_support::TempFolder take;
    make(take / "screen.mov", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=3", "-f", "lavfi", "-i",
                               "sine=f=440:sample_rate=48000:duration=3", "-c:v", "mpeg4", "-c:a", "pcm_s16le"});
    auto got = measure(take.path);
    ASSERT_TRUE(got) << quillora_export::text(got.error());
    ASSERT_TRUE(*got);
    // 60 values for 3 s is 20 per second, one per 50 ms; the tolerance allows one more or less at
    // the ends.
    EXPECT_NEAR(static_cast<double>((*got)->db.size()), 60, 1);
    const std::string text = test_support::read_text(take / "loudness.json");
    EXPECT_EQ(text, quillora_core::blanks::to_json(**got));  // compact, as the reader takes it
    auto back = quillora_core::blanks::parse_loudness(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->db, (*got)->db);
}

TEST(MeasureTake, NoSoundTrackMeansNoneAndNoFile) {
    test_support::TempFolder take;
    make(take / "screen.mov", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2", "-c:v", "mpeg4"});
    // Success with an empty optional: a silent-by-design recording is not an error, so the outer
    // result must hold.
    auto got = measure(take.path);
    ASSERT_TRUE(got) << quillora_export::text(got.error());
    EXPECT_FALSE(*got);
    EXPECT_FALSE(std::filesystem::exists(take / "loudness.json"));
}

TEST(MeasureTake, NoFfmpegToBeHadKeepsItsKind) {
    test_support::TempFolder take;
    // Each request gets a 404, so the download fails without leaving the machine.
    test_support::HttpServer site([](const test_support::Received&) { return test_support::Answer{.status = 404}; });
    quillora_export::Places nowhere{take / "tools", std::nullopt, {}, take / "none"};
    quillora_export::tools::Download from{site.base(), "linux", "amd64", quillora_export::http::config()};
    auto got = measure(take.path, nowhere, from);
    ASSERT_FALSE(got);
    EXPECT_TRUE(quillora_export::is_ffmpeg_missing(got.error())) << quillora_export::text(got.error());
    EXPECT_TRUE(quillora_export::text(got.error()).starts_with("Getting ffmpeg: "));
}
