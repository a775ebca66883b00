#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <future>
#include <optional>
#include <sched.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

#include "base/testing/temp_folder.h"
#include "export/common/platform.h"
#include "export/compact/compact.h"
#include "export/compact/export_mark.h"
#include "export/sound/tests/sound_fixtures.h"

namespace {

// Field `index` (1-based, as proc(5) counts) of a /proc/<pid>/stat line.
std::string stat_field(const std::string& line, size_t index) {
    size_t pos = line.rfind(')') + 2;  // the name may hold spaces; what follows never does
    for (size_t field = 3; field < index; ++field) pos = line.find(' ', pos) + 1;
    return line.substr(pos, line.find_first_of(" \n", pos) - pos);
}

}  // namespace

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

    // At normal priority: at idle priority the encoder waits as long as the other tests keep
    // every core busy.
    static Result<uintmax_t> compact(const fs::path& recording, const fs::path& mark = export_mark::file()) {
        return quillora_export::compact::compact(recording, mark, sound::Priority::Normal);
    }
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
    ASSERT_EQ(before.size(), 50u);
    auto size = compact(screen);
    ASSERT_TRUE(size) << text(size.error());
    EXPECT_TRUE(streams(screen)[0].starts_with("hevc,")) << streams(screen)[0];
    EXPECT_EQ(frame_times(screen), before);
}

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


// The compaction's ffmpeg, a child of this process: its state ('T' while stopped) and the
// processor time it has used, in clock ticks.
struct Encoder {
    pid_t pid;
    char state;
    long long ticks;
};
std::optional<Encoder> encoder() {
    const std::string parent = std::to_string(::getpid());
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string line = read_text(it->path() / "stat");
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size()) continue;
        if (line.substr(open + 1, close - open - 1) != "ffmpeg" || stat_field(line, 4) != parent) continue;
        return Encoder{std::stoi(pid), stat_field(line, 3)[0],
                       std::stoll(stat_field(line, 14)) + std::stoll(stat_field(line, 15))};
    }
    return std::nullopt;
}

bool stopped() {
    auto e = encoder();
    return e && e->state == 'T';
}

// A take whose compaction keeps the encoder busy for seconds, even on a fast machine.
void busy_recording(const fs::path& screen) {
    make(screen, {"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25:duration=5", "-c:v", "mpeg4", "-q:v", "2"});
}

// A running export as the compaction sees it: the mark, held until let go (at the latest when
// a failed check ends the test).
struct Holder {
    std::function<void()> release;

    Holder(std::function<void()> release = nullptr) : release(std::move(release)) {}
    Holder(Holder&& other) noexcept : release(std::exchange(other.release, nullptr)) {}
    Holder& operator=(Holder&& other) noexcept {
        let_go();
        release = std::exchange(other.release, nullptr);
        return *this;
    }
    ~Holder() { let_go(); }
    void let_go() {
        if (auto r = std::exchange(release, nullptr)) r();
    }
};

// An export in this process.
Holder held_here(const fs::path& mark) {
    auto held = std::make_shared<std::optional<base::file_lock::File>>(export_mark::hold(mark));
    EXPECT_TRUE(*held) << "the export's mark was not taken";
    return {[held] { held->reset(); }};
}

// An export in another process, which is killed with its mark held.
Holder held_elsewhere(const fs::path& mark) {
    int ready[2];
    if (::pipe(ready) != 0) return {};
    pid_t child = ::fork();
    if (child == 0) {
        auto held = export_mark::hold(mark);
        char c = held ? 'y' : 'n';
        (void)::write(ready[1], &c, 1);
        for (;;) ::pause();
    }
    char c = 0;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y') << "the other process took no mark";
    ::close(ready[0]);
    ::close(ready[1]);
    return {[child] {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }};
}

// Ends a compaction that a failed check left stopped, so the test fails instead of hanging.
struct EndsTheEncoder {
    ~EndsTheEncoder() {
        if (auto e = encoder()) ::kill(e->pid, SIGKILL);
    }
};

TEST_F(CompactFiles, StandsStillWhileAnExportRunsAndGoesOnAfterIt) {
    const fs::path mark = take / "exporting.lock";
    struct Case {
        const char* name;
        bool marked_first;  // the export started before the compaction, else while it encodes
        Holder (*hold)(const fs::path&);
    } cases[] = {
        {"an export of this process, started while the encoder runs", false, held_here},
        {"an export of a process that is killed", true, held_elsewhere},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        busy_recording(screen);
        const auto before = fs::file_size(screen);
        Holder holder;
        if (c.marked_first) holder = c.hold(mark);
        auto done = std::async(std::launch::async, [&] { return compact(screen, mark); });
        EndsTheEncoder ends;
        if (!c.marked_first) {
            ASSERT_TRUE(test_support::eventually(
                [] {
                    auto e = encoder();
                    return e && e->ticks > 0;
                },
                std::chrono::minutes(2)))
                << "the encoder never ran";
            holder = c.hold(mark);
        }
        auto finished = [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        test_support::eventually([&] { return stopped() || finished(); }, std::chrono::minutes(1));
        ASSERT_TRUE(stopped()) << "the encoder went on";
        const auto at_stop = encoder();
        const auto written = fs::file_size(take / ".compacting.mov");
        EXPECT_EQ(done.wait_for(std::chrono::seconds(1)), std::future_status::timeout);
        const auto later = encoder();
        ASSERT_TRUE(at_stop && later);
        EXPECT_EQ(later->state, 'T');
        EXPECT_EQ(later->ticks, at_stop->ticks) << "it worked while stopped";
        EXPECT_EQ(fs::file_size(take / ".compacting.mov"), written);
        EXPECT_EQ(fs::file_size(screen), before) << "the recording is untouched until the copy is whole";

        holder.let_go();
        ASSERT_TRUE(test_support::eventually([] { return !stopped(); }, std::chrono::minutes(1))) << "it never resumed";
        auto size = done.get();
        ASSERT_TRUE(size) << text(size.error());
        EXPECT_LT(*size, before);
        EXPECT_TRUE(streams(screen).at(0).starts_with("hevc,video,hvc1,"));
        EXPECT_FALSE(fs::exists(take / ".compacting.mov"));
    }
}

}  // namespace
}  // namespace quillora_export::compact

namespace quillora_export::platform {
namespace {

TEST(Compact, BackgroundWorkRunsOnTimeNobodyElseWantsAndLeavesTheCallerAsItWas) {
    const int policy_before = ::sched_getscheduler(0);
    const int nice_before = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    base::process::Command command;
    command.argv = {"cat", "/proc/self/stat"};
    // Tied to the thread that starts it, as the export's ffmpeg runs are.
    command.die_with_parent = true;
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
