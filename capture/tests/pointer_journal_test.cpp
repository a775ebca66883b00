// The pointer's working file: what the sampling thread took reaches it while the recording
// runs, through a failed write too, and reads back whole up to a line cut by a kill.
#include "capture/pointer_journal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

#include "base/files.h"
#include "base/testing/temp_folder.h"
#include "capture/testing/long_journal.h"

namespace quillora_capture::pointer_journal {
namespace {
using namespace std::chrono_literals;
using quillora_core::events::Button;
using pointer::Instant;

const Instant S = Instant{} + 5000s;

void append(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::app | std::ios::binary);
    out << text;
}

TEST(PointerJournal, WritesWhatWasTakenTwiceASecondAndReadsItBackAsTaken) {
    test_support::TempFolder take;
    const pointer::Rect rect{-1920.5, 24, 1512, 982.25};
    auto journal = open(take.path, rect, true);
    ASSERT_TRUE(journal);
    video_start(*journal, S);
    pointer::Raw raw;
    raw.samples = {{S - 40ms, 0.1, 1.0 / 3}, {S + 4ms, 1e-7, -12.75, true}};
    raw.clicks = {{S + 4ms, 1e-7, -12.75, Button::Right}};
    hand_over(*journal, raw);
    EXPECT_TRUE(write_out(*journal));
    raw.samples.push_back({S + 300ms, 700.125, 300});
    raw.clicks.push_back({S + 300ms, 700.125, 300, Button::Left});
    hand_over(*journal, raw);  // handed over, to be written at the next write
    auto read_now = read(take.path);
    ASSERT_TRUE(read_now);
    EXPECT_EQ(read_now->raw.samples.size(), 2u);
    EXPECT_TRUE(write_out(*journal));

    // A kill in the middle of a write leaves a line without its end, and a lost write a gap.
    append(take / file_name, "p 12 3.5 oops\np 5000300000000 7");
    auto kept = read(take.path);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->rect.x, rect.x);
    EXPECT_EQ(kept->rect.y, rect.y);
    EXPECT_EQ(kept->rect.width, rect.width);
    EXPECT_EQ(kept->rect.height, rect.height);
    EXPECT_TRUE(kept->trim_start);
    EXPECT_EQ(kept->video_start, S);
    EXPECT_EQ(kept->raw.samples, raw.samples);
    EXPECT_EQ(kept->raw.clicks, raw.clicks);
    // The log made from it is the one a Stop would have made from the samples themselves.
    EXPECT_EQ(pointer::event_log(kept->rect, kept->raw, S), pointer::event_log(rect, raw, S));

    pointer_journal::remove(take.path);
    EXPECT_FALSE(std::filesystem::exists(take / file_name));
    EXPECT_FALSE(read(take.path));
}

// The sampling thread writes as it goes, not only when it is finished.
TEST(PointerJournal, TheSamplingThreadWritesWhileItRuns) {
    test_support::TempFolder take;
    auto journal = open(take.path, {0, 0, 100, 100}, false);
    ASSERT_TRUE(journal);
    video_start(*journal, std::chrono::steady_clock::now());
    auto step = std::make_shared<std::atomic<int>>(0);
    auto logger = pointer::Logger::start(
        [step] {
            return pointer::Reader([step]() -> std::optional<PointerState> {
                const int i = std::min(step->fetch_add(1), 400);
                return PointerState{double(i), 5, i == 10, false};
            });
        },
        keeper(journal));
    EXPECT_TRUE(test_support::eventually(
        [&] {
            auto kept = read(take.path);
            return kept && kept->raw.samples.size() >= 200 && kept->raw.clicks.size() == 1;
        },
        30s));
    auto raw = pointer::Logger::finish(std::move(logger));
    EXPECT_EQ(raw.clicks.size(), 1u);
}

// A disk full for a moment (a file-size limit stands in for it): what the failed writes held
// reaches the file once there is room, and nothing taken is lost.
TEST(PointerJournal, AWriteThatFailsLosesNothing) {
    test_support::TempFolder take;
    auto journal = open(take.path, {0, 0, 1000, 1000}, false);
    ASSERT_TRUE(journal);
    video_start(*journal, std::chrono::steady_clock::now());
    auto step = std::make_shared<std::atomic<int>>(0);
    auto logger = pointer::Logger::start(
        [step] { return pointer::Reader([step] { return std::optional(PointerState{double(step->fetch_add(1)), 5}); }); },
        keeper(journal));
    const auto file = take / file_name;
    ASSERT_TRUE(test_support::eventually([&] { return base::files::size_of(file) > 200; }, 30s));

    struct sigaction ignore{}, was{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &was), 0);
    rlimit limit{}, before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    limit = before;
    limit.rlim_cur = base::files::size_of(file) + 10;  // room for a part of a line, no more
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::this_thread::sleep_for(1500ms);  // writes fail meanwhile
    const uintmax_t full = base::files::size_of(file);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    ::sigaction(SIGXFSZ, &was, nullptr);
    const size_t taken_while_full = size_t(step->load());
    EXPECT_EQ(full, limit.rlim_cur) << "the file stood at its limit";

    std::this_thread::sleep_for(1s);
    auto raw = pointer::Logger::finish(std::move(logger));
    const auto kept = read(take.path);
    ASSERT_TRUE(kept);
    ASSERT_GT(raw.samples.size(), 200u);
    EXPECT_GE(kept->raw.samples.size(), taken_while_full) << "what was taken while the disk was full is lost";
    EXPECT_EQ(kept->raw.samples, raw.samples) << kept->raw.samples.size() << " of " << raw.samples.size() << " samples kept";
}

// A disk that stops answering (a pipe nobody reads stands in for it) holds neither the sampling
// nor the end of the recording.
TEST(PointerJournal, AStalledDiskHoldsNeitherTheSamplingNorTheStop) {
    test_support::TempFolder take;
    const auto file = take / file_name;
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // Left open for good: a write that stands waits on it after the test.
    const int reader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    (void)::fcntl(reader, F_SETPIPE_SZ, 4096);
    auto journal = open(take.path, {0, 0, 1000, 1000}, false);
    ASSERT_TRUE(journal);
    auto step = std::make_shared<std::atomic<int>>(0);
    auto logger = std::make_shared<pointer::Logger>(pointer::Logger::start(
        [step] { return pointer::Reader([step] { return std::optional(PointerState{double(step->fetch_add(1)), 5}); }); },
        keeper(std::move(journal))));
    std::this_thread::sleep_for(1500ms);  // the pipe is full within the first second
    const int full = step->load();
    std::this_thread::sleep_for(1500ms);
    const int later = step->load();
    std::printf("%d samples taken while the disk stood, %d before\n", later - full, full);
    EXPECT_GT(later - full, 100) << "the sampling stood with the disk";
    EXPECT_TRUE(test_support::ends_within(5s, [logger] { pointer::Logger::finish(std::move(*logger)); }))
        << "the end of the recording waited on the disk";
}

TEST(PointerJournal, AFileThatIsNotOneIsNoneOfTheTakes) {
    test_support::TempFolder take;
    EXPECT_FALSE(read(take.path));
    test_support::write_text(take / file_name, "{\"cursor\":[]}\n");
    EXPECT_FALSE(read(take.path));
    test_support::write_text(take / file_name, "quillora-pointer 1 0 0 0 0 0\n");  // no area
    EXPECT_FALSE(read(take.path));
}

// Times no monotonic clock gives (negative, or near the 64-bit end) are left out of what the
// file is read as, so no difference of two of them can overflow.
TEST(PointerJournal, TimesNoClockGivesAreLeftOut) {
    test_support::TempFolder take;
    ASSERT_TRUE(open(take.path, {0, 0, 100, 100}, false));
    append(take / file_name,
           "s -9223372036854775807\n"
           "s 5000000000000\n"
           "p 9223372036854775807 10 10 0\n"
           "p -4 20 20 0\n"
           "p 4999000000000 30 30 0\n"
           "p 5000500000000 40 40 0\n"
           "c 9223372036854775807 50 50 L\n"
           "c -9223372036854775808 60 60 R\n"
           "c 5000600000000 40 40 L\n");
    auto kept = read(take.path);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->video_start, S);
    ASSERT_EQ(kept->raw.samples.size(), 2u);
    EXPECT_EQ(kept->raw.samples[0].x, 30);
    EXPECT_EQ(kept->raw.samples[1].x, 40);
    ASSERT_EQ(kept->raw.clicks.size(), 1u);
    EXPECT_EQ(kept->raw.clicks[0].x, 40);
    auto made = write_log(take.path);
    ASSERT_TRUE(made && *made) << (made ? "no log" : made.error().text);
    auto log = quillora_core::events::load(take / "events.json");
    ASSERT_TRUE(log);
    ASSERT_EQ(log->cursor.size(), 2u);
    EXPECT_DOUBLE_EQ(log->cursor[1].t, 0.5);
}

// A working file whose log would pass the reader's bound (hours of steady movement) becomes a
// log thinned to it that reads back with every click and the cursor to the end; the working
// file stays until the take is saved. The bound is lowered here so a minute shows it.
TEST(PointerJournal, ALogThatWouldPassTheBoundIsThinnedToItAndReadBack) {
    test_support::TempFolder take;
    auto made = testing::write_long_journal(take.path, 65);
    ASSERT_TRUE(made);
    auto kept = read(take.path);
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->raw.samples.size(), made->samples);
    const auto whole = pointer::event_log(made->rect, kept->raw, made->start);
    const size_t size = quillora_core::events::written_size(whole);
    const size_t bound = size * 2 / 3;

    auto start = write_log(take.path, bound);
    ASSERT_TRUE(start && *start) << (start ? "no log" : start.error().text);
    EXPECT_EQ(**start, 0);
    EXPECT_TRUE(std::filesystem::exists(take / file_name)) << "the caller removes it once the take is saved";
    auto log = quillora_core::events::load(take / "events.json", bound);
    ASSERT_TRUE(log) << log.error().text;
    EXPECT_LE(std::filesystem::file_size(take / "events.json"), bound);
    EXPECT_EQ(log->clicks, whole.clicks);
    EXPECT_EQ(log->clicks.size(), made->clicks);
    EXPECT_LT(log->cursor.size(), whole.cursor.size());
    EXPECT_GT(log->cursor.size(), whole.cursor.size() / 3);
    EXPECT_EQ(log->cursor.front(), whole.cursor.front());
    EXPECT_EQ(log->cursor.back(), whole.cursor.back());
    // The rest at 30 s: where the pointer stood, until just before it moved on.
    auto rest = std::ranges::find_if(whole.cursor, [](const auto& c) { return c.t > 30.9; });
    ASSERT_NE(rest, whole.cursor.end());
    EXPECT_NE(std::ranges::find(log->cursor, *rest), log->cursor.end());
    EXPECT_NE(std::ranges::find(log->cursor, *(rest - 1)), log->cursor.end());

    // Within the bound the log is the one a Stop would have written.
    ASSERT_TRUE(write_log(take.path));
    EXPECT_EQ(quillora_core::events::load(take / "events.json"), whole);
}

}  // namespace
}  // namespace quillora_capture::pointer_journal
