// A recording of 21 minutes, cut into three pieces.
#include <gtest/gtest.h>

#include "app/transcribing/transcribing.h"
#include "base/testing/temp_folder.h"
#include "transcribe/testing/fake_gateway.h"
#include "transcribe/transcribe.h"

using namespace std::chrono_literals;
using transcribe_testing::FakeGateway;
namespace fs = std::filesystem;

namespace {

// 1,260 s of tone, silent from 590 s to 591 s, as a take's recording; made once.
const test_support::TempFolder& take() {
    // Static, so both tests share one folder and the long recording in it. A transcript.json left
    // here by one test would break the other's check that none exists.
    static test_support::TempFolder folder;
    // The initialiser of a static runs once, which keeps the slow making of 21 minutes of sound
    // from being repeated for each test.
    static bool made = [] {
        transcribe_testing::make_media({"-f", "lavfi", "-i", "sine=f=440:sample_rate=16000:d=1260", "-af",
                                        "volume=enable='between(t,590,591)':volume=0", "-c:a", "pcm_s16le"},
                                       folder / "screen.mov");
        return true;
    }();
    (void)made;
    return folder;
}

quillora_transcribe::gateway::Access access_of(const FakeGateway& g) { return {g.server.base(), "k", {}}; }

}  // namespace

TEST(LongRecording, ThreePiecesCutAtTheQuietSecondAndTheDetectedLanguageSentOn) {
    FakeGateway g;
    // Every piece answers one word at its own start, so the words show where each piece began.
    g.answer({.body = transcribe_testing::words_answer({{"one", 0.0, 0.4}}, "  English ")});
    // No language in this answer: the third request must still carry the one detected from the
    // first piece.
    g.answer({.body = transcribe_testing::words_answer({{"two", 0.0, 0.4}})});
    // A later piece naming another language must not replace the first detection, so the result
    // stays en.
    g.answer({.body = transcribe_testing::words_answer({{"three", 0.0, 0.4}}, "French")});
    quillora_transcribe::Progress progress;
    std::vector<uint32_t> seen;
    // Samples the progress as each request arrives, so seen[1] is the value once the first piece
    // is done and before the second is answered.
    g.shared->on_request = [&](const test_support::Received&) { seen.push_back(progress.permille.load()); };
    std::atomic<bool> cancel{false};
    quillora_transcribe::Options options{.credential = "k", .region = "europe", .gateway = g.server.base()};

    auto t = quillora_transcribe::transcribe(take() / "screen.mov", options, progress, cancel);
    ASSERT_TRUE(t) << t.error().text;

    auto received = g.received();
    ASSERT_EQ(received.size(), 3u);
    // The options give no language, so the first piece goes without the field. Its answer, "
    // English ", becomes en for the other two.
    EXPECT_EQ(transcribe_testing::fields(received[0].body, "language").size(), 0u);
    EXPECT_EQ(transcribe_testing::field(received[1].body, "language"), "en");
    EXPECT_EQ(transcribe_testing::field(received[2].body, "language"), "en");
    EXPECT_EQ(t->language, "en");
    EXPECT_EQ(t->model, "zuro europe");

    ASSERT_EQ(t->segments.size(), 3u);
    // Each word is at 0.0 within its piece, so a segment's start here equals the offset of its
    // piece in the whole recording.
    EXPECT_DOUBLE_EQ(t->segments[0].start, 0.0);
    EXPECT_GE(t->segments[1].start, 590.0);
    EXPECT_LE(t->segments[1].start, 591.0);
    EXPECT_GE(t->segments[2].start - t->segments[1].start, 580.1 - 1e-9);
    EXPECT_LE(t->segments[2].start - t->segments[1].start, 600.0);

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], 0u);
    // Progress counts thousandths of the recording: a cut between 590 and 591 s of 1,260 s gives
    // about 468 or 469.
    EXPECT_GT(seen[1], 460u);
    EXPECT_LT(seen[1], 475u);
    EXPECT_GT(seen[2], seen[1]);
    EXPECT_EQ(progress.permille.load(), 1000u);
}

TEST(LongRecording, CancelDuringTheFirstPieceEndsBeforeTheSecondAndWritesNothing) {
    test_support::TempFolder config;
    // An empty configuration folder keeps the settings of whoever runs the test from changing the
    // expected region.
    test_support::ScopedEnv xdg("XDG_CONFIG_HOME", config.path.string());
    FakeGateway g;
    quillora_transcribe::Progress progress;
    std::atomic<bool> cancel{false};
    // The flag goes up while the first request is being served, so exactly one request arrives and
    // the work stops before the second.
    g.shared->on_request = [&](const test_support::Received&) { cancel = true; };

    auto t = quillora::transcribing::transcribe(take().path, std::nullopt, progress, cancel, access_of(g));
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), "Cancelled");
    EXPECT_EQ(g.received().size(), 1u);
    EXPECT_EQ(transcribe_testing::field(g.received()[0].body, "model"), "china") << "the settings' default region";
    EXPECT_FALSE(fs::exists(take() / "transcript.json"));
}
