// Making a take whole at its save: its fragments gathered under one index with its sound joined,
// and a copy that stalls (a stalled disk) let go of within seconds, leaving the take as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "base/process.h"
#include "base/testing/fake_programs.h"
#include "base/testing/temp_folder.h"
#include "capture/ffmpeg/gathering.h"
#include "capture/testing/screen.h"
#include "capture/testing/sound_server.h"

namespace quillora_capture::testing {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

void make(const std::vector<std::string>& args) {
    base::process::Command c;
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y"};
    c.argv.insert(c.argv.end(), args.begin(), args.end());
    auto done = base::process::run(c);
    ASSERT_TRUE(done && done->ok()) << (done ? done->error : done.error().text);
}

TEST(Gathering, TheSoundIsJoinedToThePictureUpToItsEnd) {
    test_support::TempFolder take;
    // Fragments as the recorder writes them, and a sound half a second longer than the picture.
    make({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=30:duration=2", "-c:v", "libx264", "-movflags",
          "+frag_keyframe+empty_moov+default_base_moof", (take / "screen.mov").string()});
    make({"-f", "lavfi", "-i", "sine=f=440:sample_rate=48000:duration=2.5", "-c:a", "aac", "-frag_duration", "1000000",
          "-movflags", "+frag_keyframe+empty_moov+default_base_moof", (take / "sound.mov").string()});
    ASSERT_TRUE(ffmpeg::gathering::gather("ffmpeg", take / "screen.mov", take / "sound.mov", 2.0, 1.0 / 30));
    auto p = probe(take / "screen.mov");
    ASSERT_TRUE(p) << p.error().text;
    EXPECT_EQ(p->sound_tracks, 1);
    EXPECT_EQ(p->frames, 60);
    EXPECT_NEAR(p->duration, 2.0, 0.05);
    EXPECT_FALSE(fs::exists(take / ffmpeg::gathering::working_name));
}

// A picture that began after its sound's time 0 (a grab that started late, its take's time 0
// moved to its first frame) gets the sound from its own time 0: what came before is left out, and
// what follows keeps its place beside the picture.
TEST(Gathering, SoundFromBeforeThePicturesTimeZeroIsLeftOut) {
    test_support::TempFolder take;
    make({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=30:duration=2", "-c:v", "libx264", "-movflags",
          "+frag_keyframe+empty_moov+default_base_moof", (take / "screen.mov").string()});
    // Quiet for a second of the sound's own time, then a tone.
    make({"-f", "lavfi", "-i", "aevalsrc='if(gte(t,1),0.5*sin(2*PI*1000*t),0)':s=48000:d=3", "-c:a", "aac",
          "-frag_duration", "1000000", "-movflags", "+frag_keyframe+empty_moov+default_base_moof",
          (take / "sound.mov").string()});
    auto alone = sound_track(take / "sound.mov", 1);
    ASSERT_TRUE(alone) << alone.error().text;
    const auto sounded = tone_start(*alone);
    ASSERT_TRUE(sounded);
    ASSERT_TRUE(ffmpeg::gathering::gather("ffmpeg", take / "screen.mov", take / "sound.mov", 2.0, 1.0 / 30, 0.4));
    auto samples = sound_track(take / "screen.mov", 1);
    ASSERT_TRUE(samples) << samples.error().text;
    auto heard = tone_start(*samples);
    ASSERT_TRUE(heard) << "the tone is not in the take";
    // 0.4 s earlier, within a packet of the sound (1024 samples).
    EXPECT_NEAR(*heard, *sounded - 0.4, 1024.0 / 48000) << "the tone at " << *sounded << " s of the sound";
    auto p = probe(take / "screen.mov");
    ASSERT_TRUE(p) << p.error().text;
    EXPECT_EQ(p->frames, 60);
    EXPECT_NEAR(p->duration, 2.0, 0.05);
}

// A busy grab at 60 fps kept every fourth frame: the take ends a step after its last frame, and
// so does the gathered movie, not the mean time between its frames (a fifteenth of a second).
TEST(Gathering, ABusyGrabsLastFrameLastsAStepOfItsRate) {
    test_support::TempFolder take;
    make({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=60:duration=2", "-vf", "select='not(mod(n\\,4))'",
          "-fps_mode", "passthrough", "-enc_time_base", "1:90000", "-c:v", "libx264", "-preset", "ultrafast",
          "-movflags", "+frag_keyframe+empty_moov+default_base_moof", (take / "screen.mov").string()});
    make({"-f", "lavfi", "-i", "sine=f=440:sample_rate=48000:duration=2.5", "-c:a", "aac", "-frag_duration", "1000000",
          "-movflags", "+frag_keyframe+empty_moov+default_base_moof", (take / "sound.mov").string()});
    auto times = frame_times(take / "screen.mov");
    ASSERT_TRUE(times && !times->empty());
    const double length = times->back() + 1.0 / 60;
    ASSERT_TRUE(ffmpeg::gathering::gather("ffmpeg", take / "screen.mov", take / "sound.mov", length, 1.0 / 60));
    auto p = probe(take / "screen.mov");
    ASSERT_TRUE(p) << p.error().text;
    EXPECT_EQ(p->frames, 30);
    EXPECT_NEAR(p->video_duration, length, 0.002);
    // The sound ends with the picture, within one of its packets.
    EXPECT_GE(p->duration, length - 0.002);
    EXPECT_LE(p->duration, length + 1024.0 / 48000 + 0.002);
}

TEST(Gathering, ACopyThatStallsIsLetGoOfAndTheTakeStaysAsItWas) {
    test_support::TempFolder take;
    test_support::write_text(take / "screen.mov", "fragments");
    test_support::write_text(take / "sound.mov", "sound");
    test_support::FakePrograms fakes;
    // Writes a little of the copy, then stands as on a disk that stopped answering.
    auto ffmpeg = fakes.add("ffmpeg", "for a; do last=\"$a\"; done; printf x > \"$last\"; exec sleep 600");
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(ffmpeg::gathering::gather(ffmpeg, take / "screen.mov", take / "sound.mov", 2.0, std::nullopt));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_LT(took, 30.0) << "the save waited on a stalled copy";
    EXPECT_EQ(test_support::read_text(take / "screen.mov"), "fragments");
    EXPECT_EQ(test_support::read_text(take / "sound.mov"), "sound");
    EXPECT_FALSE(fs::exists(take / ffmpeg::gathering::working_name));
}

// A disk that stalls before the copy's first byte: the save is not held for the whole run's bound,
// which a large take's size stretches to minutes.
TEST(Gathering, ACopyThatNeverWritesIsLetGoOfWellBeforeALargeTakesWholeRun) {
    test_support::TempFolder take;
    {
        std::ofstream out(take / "screen.mov");
    }
    fs::resize_file(take / "screen.mov", uintmax_t(2) << 30);  // sparse: 2 GiB of fragments
    test_support::FakePrograms fakes;
    auto ffmpeg = fakes.add("ffmpeg", "exec sleep 600");
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(ffmpeg::gathering::gather(ffmpeg, take / "screen.mov", std::nullopt, 2.0, std::nullopt));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_LT(took, 30.0) << "the save waited on a copy that never wrote";
    EXPECT_EQ(fs::file_size(take / "screen.mov"), uintmax_t(2) << 30);
    EXPECT_FALSE(fs::exists(take / ffmpeg::gathering::working_name));
}

}  // namespace
}  // namespace quillora_capture::testing
