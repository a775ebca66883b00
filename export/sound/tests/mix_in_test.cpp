#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

#include "base/process.h"
#include "base/testing/fake_programs.h"
#include "base/testing/fragmented_movie.h"
#include "base/testing/temp_folder.h"
#include "base/working_files.h"
#include "export/sound/mix_in.h"
#include "export/sound/tests/sound_fixtures.h"

namespace quillora_export::sound {
namespace {
namespace fs = std::filesystem;
using namespace sound_fixtures;
using namespace std::chrono_literals;
using test_support::read_text;

TEST(MixIn, SystemSoundShiftAndGraph) {
    const std::string sys = "[1:a:0]aresample=async=1:first_pts=0";
    struct Case { const char* what; std::string got, want; } cases[] = {
        {"later sound is delayed", system_sound(0.25), sys + ",adelay=delays=250:all=1"},
        {"earlier sound loses its beginning", system_sound(-0.25), sys + ",atrim=start=0.250000,asetpts=PTS-STARTPTS"},
        {"no offset", system_sound(0), sys},
        {"an offset that is not a number", system_sound(std::nan("")), sys},
        {"delay rounded half away from zero", system_sound(1.2345), sys + ",adelay=delays=1235:all=1"},
        {"without own sound: padded to the picture", mix_graph(0, 0), sys + ",apad[a]"},
        {"one own track", mix_graph(1, 0.25),
         "[0:a:0]aresample=async=1:first_pts=0[m];" + sys +
             ",adelay=delays=250:all=1[s];[m][s]amix=inputs=2:duration=first:normalize=0[a]"},
        {"two own tracks mixed first", mix_graph(2, 0),
         "[0:a:0]aresample=async=1:first_pts=0[m0];[0:a:1]aresample=async=1:first_pts=0[m1];"
         "[m0][m1]amix=inputs=2:duration=longest:normalize=0[m];" + sys +
             "[s];[m][s]amix=inputs=2:duration=first:normalize=0[a]"},
        // The microphone and the computer's sound, each a track of the sound file: both heard.
        {"a sound file of two tracks, later", system_sound(0.25, 2),
         "[1:a:0]aresample=async=1:first_pts=0[s0];[1:a:1]aresample=async=1:first_pts=0[s1];"
         "[s0][s1]amix=inputs=2:duration=longest:normalize=0,adelay=delays=250:all=1"},
        {"a sound file of two tracks beside own sound", mix_graph(1, 0, 2),
         "[0:a:0]aresample=async=1:first_pts=0[m];[1:a:0]aresample=async=1:first_pts=0[s0];"
         "[1:a:1]aresample=async=1:first_pts=0[s1];[s0][s1]amix=inputs=2:duration=longest:normalize=0[s];"
         "[m][s]amix=inputs=2:duration=first:normalize=0[a]"},
    };
    for (auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// ffprobe's "codec_name,codec_type,…,duration" line split at commas.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out(1);
    for (char ch : line) {
        if (ch == ',') out.emplace_back();
        else out.back() += ch;
    }
    return out;
}

struct MixInFiles : testing::Test {
    test_support::TempFolder take;
    fs::path screen = take / "screen.mov";
    fs::path sound = take / "system.mov";
};

TEST_F(MixInFiles, AddsTheSoundAndCleansUp) {
    struct Case { const char* what; int own_tracks; double offset; } cases[] = {
        {"soundless video, sound starts later", 0, 0.25},
        {"own sound, system sound starts earlier", 1, -0.25},
    };
    for (auto& c : cases) {
        recording(screen, c.own_tracks, 2);
        make(sound, {"-f", "lavfi", "-i", "sine=f=700:sample_rate=48000:duration=2.5", "-c:a", "pcm_s16le"});
        auto done = mix_in(screen, sound, c.offset);
        ASSERT_TRUE(done) << c.what << ": " << text(done.error());

        auto s = streams(screen);
        ASSERT_EQ(s.size(), 2u) << c.what;
        auto video = fields(s[0]), audio = fields(s[1]);
        EXPECT_EQ(video[0], "mpeg4") << c.what;  // the picture is copied, not re-encoded
        EXPECT_EQ(audio[0], "aac") << c.what;
        EXPECT_NEAR(std::stod(audio[3]), std::stod(video[3]), 0.1) << c.what;
        EXPECT_FALSE(fs::exists(take / ".mixing.mov")) << c.what;
        EXPECT_FALSE(fs::exists(sound)) << c.what;
    }
}

// The mean level in dB of the `frequency` Hz tone in the file's first sound track.
double tone_level(const fs::path& file, double frequency) {
    auto r = ffmpeg_run({"-v", "info", "-i", file.string(), "-map", "0:a:0", "-af",
                         "bandpass=f=" + std::to_string(frequency) + ":width_type=h:w=50,volumedetect", "-f", "null", "-"});
    const auto at = r.error.find("mean_volume: ");
    return at == std::string::npos ? -200 : std::stod(r.error.substr(at + 13));
}

// A sound file holds the microphone and the computer's sound as two tracks: the take hears both.
TEST_F(MixInFiles, EveryTrackOfTheSoundFileIsHeard) {
    recording(screen, 0, 2);
    make(sound, {"-f", "lavfi", "-i", "sine=f=500:sample_rate=48000:duration=2", "-f", "lavfi", "-i",
                 "sine=f=1000:sample_rate=48000:duration=2", "-map", "0", "-map", "1", "-c:a", "pcm_s16le"});
    auto done = mix_in(screen, sound, 0);
    ASSERT_TRUE(done) << text(done.error());
    for (double frequency : {500.0, 1000.0}) EXPECT_GT(tone_level(screen, frequency), -30) << frequency << " Hz";
    EXPECT_FALSE(fs::exists(sound));
}

// A mix that stands still (a sound file that never gives its sound, as a stalled disk holds it)
// is given up within its bound: the save goes on, and the sound file stays beside the picture.
TEST_F(MixInFiles, AStalledMixIsGivenUpAndKeepsTheSound) {
    recording(screen, 0, 1);
    ASSERT_EQ(::mkfifo(sound.c_str(), 0600), 0);  // nobody ever writes it
    const std::string before = read_text(screen);
    auto error = std::make_shared<std::string>();
    ASSERT_TRUE(test_support::ends_within(30s, [screen = screen, sound = sound, error] {
        auto done = mix_in(screen, sound, 0);
        *error = done ? "mixed" : text(done.error());
    }));
    EXPECT_TRUE(error->starts_with("Adding the computer's sound failed: ")) << *error;
    EXPECT_EQ(read_text(screen), before);
    EXPECT_TRUE(fs::exists(sound));
    EXPECT_FALSE(fs::exists(take / ".mixing.mov"));
}

// A mix held before its first byte (as by a stalled disk), where the whole run's bound is far off
// as a long take's size makes it: the mix is ended within its own start bound, and says so.
TEST_F(MixInFiles, AMixThatNeverWritesEndsWithinItsStartBound) {
    recording(screen, 0, 1);
    make(sound, {"-f", "lavfi", "-i", "sine=f=700:sample_rate=48000:duration=1", "-c:a", "pcm_s16le"});
    const std::string before = read_text(screen);
    // Reading the files' tracks goes to the real ffmpeg; the mix itself never writes.
    const auto real = base::process::find_program("ffmpeg");
    if (!real) GTEST_SKIP() << "no ffmpeg on PATH";
    test_support::FakePrograms fakes;
    fakes.add("ffmpeg", "case \" $* \" in *\" -filter_complex \"*) exec sleep 600;; esac\nexec '" + real->string() +
                            "' \"$@\"");
    auto error = std::make_shared<std::string>();
    const MixBounds bounds{.stall = 5s, .base = 20s, .bytes_a_second = 1};  // whole run: days
    ASSERT_TRUE(test_support::ends_within(30s, [screen = screen, sound = sound, error, bounds] {
        auto done = mix_in(screen, sound, 0, bounds);
        *error = done ? "mixed" : text(done.error());
    })) << "the save waited on a mix that never wrote";
    EXPECT_TRUE(error->starts_with("Adding the computer's sound failed: ")) << *error;
    EXPECT_NE(error->find("it wrote nothing in 15 s"), std::string::npos) << *error;
    EXPECT_EQ(read_text(screen), before);
    EXPECT_TRUE(fs::exists(sound));
    EXPECT_FALSE(fs::exists(take / ".mixing.mov"));
}

TEST_F(MixInFiles, FailureKeepsBothFiles) {
    recording(screen, 1, 1);
    recording(sound, 0, 1);  // holds no sound
    const std::string before = read_text(screen);
    auto done = mix_in(screen, sound, 0.25);
    ASSERT_FALSE(done);
    EXPECT_TRUE(text(done.error()).starts_with("Adding the computer's sound failed: ")) << text(done.error());
    EXPECT_GT(text(done.error()).size(), std::string("Adding the computer's sound failed: ").size());
    EXPECT_EQ(read_text(screen), before);
    EXPECT_TRUE(fs::exists(sound));
    EXPECT_FALSE(fs::exists(take / ".mixing.mov"));
}

// A recording killed before its first picture is its header alone: ffmpeg would leave its
// frameless picture out and cut the sound to nothing. The sound must outlive it, as it was.
TEST_F(MixInFiles, ARecordingWithoutAPictureTakesNoSound) {
    ASSERT_TRUE(test_support::header_only_movie(screen));
    ASSERT_TRUE(test_support::sound_movie(sound, 3, 2));
    const std::string recording_before = read_text(screen), sound_before = read_text(sound);
    auto done = mix_in(screen, sound, 0);
    ASSERT_FALSE(done);
    EXPECT_EQ(text(done.error()), "Adding the computer's sound failed: " + screen.string() +
                                      " has no picture to put the sound with");
    EXPECT_EQ(read_text(screen), recording_before);
    EXPECT_EQ(read_text(sound), sound_before);
    EXPECT_FALSE(fs::exists(take / ".mixing.mov"));
}

// What stands under the working name instead of a mix's own leftover is refused before ffmpeg
// runs: nothing is written through a link, "screen.mov" never becomes one, nothing waits on a
// pipe, and a killed mix's leftover file is taken over.
TEST_F(MixInFiles, APlantedWorkingNameIsNeverWrittenThrough) {
    test_support::TempFolder outside;
    const fs::path kept = outside / "holiday.mov", absent = outside / "absent.mov", work = take / ".mixing.mov";
    test_support::write_text(kept, "someone else's video");
    recording(screen, 1, 1);
    make(sound, {"-f", "lavfi", "-i", "sine=f=700:sample_rate=48000:duration=1", "-c:a", "pcm_s16le"});
    const std::string before = read_text(screen);
    struct Case { const char* what; std::function<void()> plant; const char* cause; } cases[] = {
        {"a link to an outside file", [&] { fs::create_symlink(kept, work); }, "it is a link, not a file"},
        {"a link to a missing file", [&] { fs::create_symlink(absent, work); }, "it is a link, not a file"},
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(work.c_str(), 0600), 0); }, "it is a pipe, not a file"},
        {"a folder", [&] { fs::create_directory(work); }, "it is a folder, not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        auto error = std::make_shared<std::string>();
        ASSERT_TRUE(test_support::ends_within(5s, [screen = screen, sound = sound, error] {
            auto done = mix_in(screen, sound, 0);
            *error = done ? "mixed" : text(done.error());
        }));
        EXPECT_EQ(*error, "Adding the computer's sound failed: Can't open " + work.string() + ": " + c.cause);
        EXPECT_FALSE(fs::is_symlink(screen));
        EXPECT_EQ(read_text(screen), before);
        EXPECT_TRUE(fs::exists(sound));
        EXPECT_EQ(read_text(kept), "someone else's video");
        EXPECT_FALSE(fs::exists(absent));
        EXPECT_TRUE(fs::exists(fs::symlink_status(work))) << "not a file this program made";
        remove_abandoned(take.path);
        EXPECT_TRUE(fs::exists(fs::symlink_status(work))) << "nor a leftover to tidy";
        fs::remove(work);
    }

    test_support::write_text(work, "half a mix of a killed process");
    auto done = mix_in(screen, sound, 0);
    ASSERT_TRUE(done) << text(done.error());
    EXPECT_EQ(streams(screen).size(), 2u);
    EXPECT_FALSE(fs::exists(work));
    EXPECT_FALSE(fs::exists(sound));
}

TEST(MixIn, OnlyAnAbandonedMixGoes) {
    test_support::TempFolder take;
    test_support::write_text(take / ".mixing.mov", "left by a killed mix");
    test_support::write_text(take / ".mixing.mov.part", "not ours");
    remove_abandoned(take.path);
    EXPECT_FALSE(fs::exists(take / ".mixing.mov"));
    EXPECT_TRUE(fs::exists(take / ".mixing.mov.part"));
    auto held = base::working_files::hold(take / ".mixing.mov");
    ASSERT_TRUE(held) << held.error().text;
    remove_abandoned(take.path);
    EXPECT_TRUE(fs::exists(take / ".mixing.mov")) << "a running mix holds it";
}

}  // namespace
}  // namespace quillora_export::sound
