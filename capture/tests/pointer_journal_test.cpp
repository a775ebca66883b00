// The pointer's working file: what the sampling thread took reaches it while the recording
// runs, and reads back whole up to a line cut by a kill.
#include "capture/pointer_journal.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/files.h"
#include "base/testing/temp_folder.h"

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
    keep(*journal, raw, S + 4ms);
    raw.samples.push_back({S + 300ms, 700.125, 300});
    raw.clicks.push_back({S + 300ms, 700.125, 300, Button::Left});
    keep(*journal, raw, S + 300ms);  // within half a second of the last write: waits
    auto read_now = read(take.path);
    ASSERT_TRUE(read_now);
    EXPECT_EQ(read_now->raw.samples.size(), 2u);
    keep(*journal, raw, S + 504ms);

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

TEST(PointerJournal, AFileThatIsNotOneIsNoneOfTheTakes) {
    test_support::TempFolder take;
    EXPECT_FALSE(read(take.path));
    test_support::write_text(take / file_name, "{\"cursor\":[]}\n");
    EXPECT_FALSE(read(take.path));
    test_support::write_text(take / file_name, "quillora-pointer 1 0 0 0 0 0\n");  // no area
    EXPECT_FALSE(read(take.path));
}

}  // namespace
}  // namespace quillora_capture::pointer_journal
