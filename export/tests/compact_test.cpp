#include <gtest/gtest.h>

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
                                  "-fps_mode", "passthrough", "-c:v", hevc.name};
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
