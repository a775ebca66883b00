// Pause cutting on recordings made with ffmpeg's generated sources: the first call measures the
// sound and keeps the levels beside the recording.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/mcp/tests/take_fixture.h"
#include "base/process.h"
#include "core/blanks.h"
#include "export/ffmpeg/ffmpeg.h"

namespace fs = std::filesystem;
using namespace mcp_fixture;

namespace {

// Makes ten seconds of a small test picture, with a 440 Hz tone that falls silent from 5 to 7
// seconds when sound is wanted. A failed ASSERT leaves only this helper, so the calling test runs
// on with the failure recorded.
void make_recording(const fs::path& out, bool sound) {
    base::process::Command c{{quillora_export::ffmpeg().value_or("ffmpeg").string(), "-v", "error", "-nostdin", "-y",
                              "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=10"}};
    if (sound)
        c.argv.insert(c.argv.end(), {"-f", "lavfi", "-i",
                                     "aevalsrc=exprs='if(between(t,5,7),0,0.5*sin(2*PI*440*t))':s=16000:d=10", "-c:a",
                                     "pcm_s16le"});
    c.argv.insert(c.argv.end(), {"-c:v", "mpeg4", out.string()});
    auto r = base::process::run(c);
    ASSERT_TRUE(r && r->ok()) << (r ? r->error : r.error().text);
}

}  // namespace

TEST(SetBlanks, MeasuresOnceAndCutsThePause) {
    Library lib;
    auto dir = lib.take("T", project_of(10));
    make_recording(dir / "screen.mov", true);
    const std::string before = test_support::read_text(dir / "project.json");

    // The text "true" is not taken for the boolean. Both refusals must come before any measuring,
    // which the missing loudness.json shows, and must leave the project byte for byte as it was.
    EXPECT_EQ(refused("set_blanks", {{"take", "T"}, {"on", "true"}}),
              "on should be true or false, not \"true\". Nothing was saved: call the tool again with on written that way.");
    EXPECT_EQ(refused("set_blanks", {{"take", "T"}}), "on is required");
    EXPECT_EQ(test_support::read_text(dir / "project.json"), before);
    EXPECT_FALSE(fs::exists(dir / "loudness.json"));

    Json d = ok("set_blanks", {{"take", "T"}, {"on", true}});
    ASSERT_TRUE(fs::exists(dir / "loudness.json"));
    EXPECT_EQ(d["blank_cutting"], Json::parse(R"({"min_pause_secs":1.0,"pauses_cut":1,"pauses_kept":0,"threshold_db":-45.0})"));
    // The silence lasts 2 seconds but only 1.5 are expected to go, so about half a second of the
    // pause stays in the video. The tolerance allows for where the measured edges fall.
    EXPECT_NEAR(d["video_secs"].get<double>(), 10 - 1.5, 0.11);

    // Stored levels are used as they are: the recording is no longer read.
    fs::remove(dir / "screen.mov");
    fs::copy_file(dir / "project.json", dir / "kept.json");
    // Take::from refuses a folder without this file, so an empty one stands in for it. It holds no
    // sound to measure, so the calls below can succeed only from the stored levels.
    test_support::write_text(dir / "screen.mov", "");
    // Values out of range are moved to the nearest limit, not refused: 0 dB becomes -10 and 100
    // seconds become 10. The next call checks the other ends, -80 dB and 0.2 seconds.
    Json high = ok("set_blanks", {{"take", "T"}, {"on", true}, {"threshold_db", 0}, {"min_pause_secs", 100}});
    EXPECT_EQ(high["blank_cutting"]["threshold_db"], -10.0);
    EXPECT_EQ(high["blank_cutting"]["min_pause_secs"], 10.0);
    Json clamped = ok("set_blanks", {{"take", "T"}, {"on", true}, {"threshold_db", -100}, {"min_pause_secs", 0}});
    EXPECT_EQ(clamped["blank_cutting"]["threshold_db"], -80.0);
    EXPECT_EQ(clamped["blank_cutting"]["min_pause_secs"], 0.2);

    // Turning it off brings back the full 10 seconds although the cuts remain stored, so the cuts
    // alone must not shorten the video.
    Json off = ok("set_blanks", {{"take", "T"}, {"on", false}});
    EXPECT_FALSE(off.contains("blank_cutting"));
    EXPECT_EQ(off["video_secs"], 10.0);
    auto saved = Project::load(dir / "project.json");
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->blanks);
    EXPECT_FALSE(saved->cuts.empty()) << "the pauses found stay in the document";
}

TEST(SetBlanks, KeptPausesStayKeptWhenFoundAgain) {
    Library lib;
    auto p = project_of(10);
    // The one cut is marked as kept and covers exactly the pause that the levels below will give
    // again.
    p.cuts = {{5.0, 7.0, true}};
    auto dir = lib.take("T", p);
    quillora_core::blanks::Loudness levels;
    // 200 levels over 10 seconds are 20 a second, so indexes 100 to 139 are the quiet stretch from
    // 5 to 7 seconds.
    for (int i = 0; i < 200; ++i) levels.db.push_back(i >= 100 && i < 140 ? -90.0f : -20.0f);
    test_support::write_text(dir / "loudness.json", quillora_core::blanks::to_json(levels));
    Json d = ok("set_blanks", {{"take", "T"}, {"on", true}});
    EXPECT_EQ(d["blank_cutting"]["pauses_kept"], 1);
    EXPECT_EQ(d["blank_cutting"]["pauses_cut"], 0);
}

TEST(SetBlanks, AThresholdAboveTheWholeRecordingIsRefused) {
    Library lib;
    auto dir = lib.take("T", project_of(10));
    quillora_core::blanks::Loudness levels;
    // Every level is -20 dB, below the -10 dB threshold asked for, so the whole recording would
    // count as one pause.
    levels.db.assign(200, -20.0f);
    test_support::write_text(dir / "loudness.json", quillora_core::blanks::to_json(levels));
    const std::string before = test_support::read_text(dir / "project.json");
    EXPECT_EQ(refused("set_blanks", {{"take", "T"}, {"on", true}, {"threshold_db", -10}}),
              "every moment would be cut as a pause: nothing would remain of the video. Nothing was saved.");
    EXPECT_EQ(test_support::read_text(dir / "project.json"), before);
}

// Without a sound track the call must fail before it writes anything: the project is unchanged and
// no levels file is left that a later call could take for a measurement.
TEST(SetBlanks, ARecordingWithoutSound) {
    Library lib;
    auto dir = lib.take("Silent", project_of(10));
    make_recording(dir / "screen.mov", false);
    const std::string before = test_support::read_text(dir / "project.json");
    EXPECT_EQ(refused("set_blanks", {{"take", "Silent"}, {"on", true}}),
              "this recording has no sound, so there are no pauses to find");
    EXPECT_EQ(test_support::read_text(dir / "project.json"), before);
    EXPECT_FALSE(fs::exists(dir / "loudness.json"));
}
