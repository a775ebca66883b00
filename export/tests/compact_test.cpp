/*
 * Tests compacting a recording in place to HEVC by running real ffmpeg and ffprobe on small
 * generated movies. The first test pins the argument list, and the CompactFiles tests check that
 * the file gives way only to a smaller result, keeps its sound and frame times, and stays
 * untouched on failure. The last test, in the platform namespace, starts a child process at
 * lowered priority and reads its scheduling from /proc.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "base/testing/temp_folder.h"
#include "export/compact.h"
#include "export/platform.h"
#include "export/tests/sound_fixtures.h"

namespace quillora_export::compact {
namespace {
namespace fs = std::filesystem;
using namespace sound_fixtures;
using test_support::read_text;

TEST(Compact, Arguments) {
    auto hevc = platform::hevc();
    std::vector<std::string> want{"-v", "error", "-nostdin", "-y", "-i", "/t/screen.mov", "-map", "0",
                                  "-fps_mode", "passthrough", "-enc_time_base", "-1", "-c:v", hevc.name};
    want.insert(want.end(), hevc.extra.begin(), hevc.extra.end());
    want.insert(want.end(), {"-tag:v", "hvc1", "-c:a", "copy", "/t/.compacting.mov"});
    EXPECT_EQ(arguments("/t/screen.mov", "/t/.compacting.mov"), want);
}

struct CompactFiles : testing::Test {
    test_support::TempFolder take;
    fs::path screen = take / "screen.mov";
};

TEST_F(CompactFiles, ReplacesWithSmallerHevc) {
    make(screen, {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=2", "-f", "lavfi", "-i",
                  "sine=f=440:sample_rate=16000:duration=2", "-c:v", "mpeg4", "-q:v", "1", "-c:a", "pcm_s16le"});
    auto before = fs::file_size(screen);
    auto size = compact(screen);
    ASSERT_TRUE(size) << text(size.error());
    EXPECT_LT(*size, before);
    EXPECT_EQ(*size, fs::file_size(screen));
    auto s = streams(screen);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_TRUE(s[0].starts_with("hevc,video,hvc1,")) << s[0];
    EXPECT_TRUE(s[1].starts_with("pcm_s16le,audio,")) << s[1];  // the sound is copied
    EXPECT_FALSE(fs::exists(take / ".compacting.mov"));
}

// The video's frame times, in order.
std::vector<std::string> frame_times(const fs::path& file) {
    base::process::Command c{{"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time",
                              "-of", "csv=p=0", file.string()}};
    auto r = base::process::run(c);
    std::vector<std::string> out;
    if (!r) return out;
    std::string line;
    for (char ch : r->output) {
        if (ch == '\n') out.push_back(std::exchange(line, {}));
        else line += ch;
    }
    // ffprobe lists packets in stored order, which is decoding order and differs from display
    // order when an encoder reorders frames. They are compared as numbers because as text "10.0"
    // would come before "9.0".
    std::ranges::sort(out, {}, [](const std::string& t) { return std::stod(t); });
    return out;
}

TEST_F(CompactFiles, FramesGrabbedAtUnevenTimesKeepTheirTimes) {
    // As a busy computer records: frames 10–19 were never grabbed, and the rest lie off the
    // rate's steps.
    make(screen, {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=2", "-vf",
                  "select='not(between(n,10,19))',setpts='PTS+mod(N,3)*0.004/TB'", "-fps_mode", "passthrough",
                  "-enc_time_base", "1:90000", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-f", "mov"});
    auto before = frame_times(screen);
    // 2 s at 30 frames a second is 60 frames, less the 10 that select drops. The added offsets of
    // 0, 4 and 8 ms are smaller than the 33 ms between frames, so they make the spacing uneven
    // without changing the order.
    ASSERT_EQ(before.size(), 50u);
    auto size = compact(screen);
    ASSERT_TRUE(size) << text(size.error());
    EXPECT_TRUE(streams(screen)[0].starts_with("hevc,")) << streams(screen)[0];
    EXPECT_EQ(frame_times(screen), before);
}

// Covers three outcomes: a result that is no smaller counts as a success and returns the old size,
// while an unreadable file and a missing one both give an error.
TEST_F(CompactFiles, KeepsWhatWouldNotShrinkOrCantBeRead) {
    // A tiny, coarsely encoded picture only grows at the compaction's quality.
    make(screen, {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "libx264", "-crf", "51"});
    const std::string before = read_text(screen);
    auto size = compact(screen);
    ASSERT_TRUE(size) << text(size.error());
    EXPECT_EQ(*size, before.size());
    EXPECT_EQ(read_text(screen), before);
    EXPECT_FALSE(fs::exists(take / ".compacting.mov"));

    test_support::write_text(screen, "not a movie");
    auto failed = compact(screen);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(text(failed.error()).starts_with("Compacting failed: ")) << text(failed.error());
    EXPECT_EQ(read_text(screen), "not a movie");
    EXPECT_FALSE(fs::exists(take / ".compacting.mov"));

    auto missing = compact(take / "none.mov");
    EXPECT_FALSE(missing);
}

}  // namespace
}  // namespace quillora_export::compact

namespace quillora_export::platform {
namespace {

// Field `index` (1-based, as proc(5) counts) of a /proc/<pid>/stat line.
std::string stat_field(const std::string& line, size_t index) {
    // Starts at field 3, just past ") ". In "7 (my cat) S 1", index 3 gives "S" and index 4 takes
    // one step on to "1". The search runs from the end because the name may hold a ')' as well.
    size_t pos = line.rfind(')') + 2;  // the name may hold spaces; what follows never does
    for (size_t field = 3; field < index; ++field) pos = line.find(' ', pos) + 1;
    return line.substr(pos, line.find_first_of(" \n", pos) - pos);
}

TEST(Compact, BackgroundWorkRunsOnTimeNobodyElseWantsAndLeavesTheCallerAsItWas) {
    const int policy_before = ::sched_getscheduler(0);
    // On Linux the nice value belongs to a thread, so it is read by thread id, for the same thread
    // that calls run_lowered.
    const int nice_before = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    base::process::Command command;
    // /proc/self is the process that reads it, so cat prints the scheduling that it was itself
    // given.
    command.argv = {"cat", "/proc/self/stat"};
    // Tied to the thread that starts it, as the export's ffmpeg runs are.
    command.die_with_parent = true;
    // Starts as a failure so that a child that could not be spawned is caught by the assert below.
    base::Result<base::process::Finished> done = base::fail("not run");
    run_lowered([&] {
        auto child = base::process::spawn(command);
        if (child) done = base::process::wait(*child);
    });
    ASSERT_TRUE(done && done->ok());
    const std::string policy = stat_field(done->output, 41), nice = stat_field(done->output, 19);
    // SCHED_IDLE is 5; where a sandbox refuses it, the lowest nice value.
    EXPECT_TRUE(policy == "5" || nice == "19") << "policy " << policy << ", nice " << nice;
    EXPECT_EQ(::sched_getscheduler(0), policy_before);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), nice_before);
}

}  // namespace
}  // namespace quillora_export::platform
