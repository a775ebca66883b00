/*
 * Checks the export settings as exact values: the defaults, the sizes and rates of both formats,
 * the text keys of the caption modes, and the paths of the files beside a video. A change to a
 * default, a list or a key has to be made here as well.
 */
#include <gtest/gtest.h>

#include "export/job/settings.h"

namespace quillora_export {
namespace {

TEST(Settings, DefaultsAndLabels) {
    Settings s;
    EXPECT_EQ(s.width, 1920u);
    EXPECT_EQ(s.fps, 30u);
    EXPECT_EQ(s.captions, Captions::Off);
    EXPECT_EQ(s.format, Format::Mp4);
    EXPECT_FALSE(s.muted);
    EXPECT_EQ(label(Format::Gif), "GIF");
    EXPECT_EQ(extension(Format::Mp4), "mp4");
}

TEST(Settings, AcceptedSizesAndRatesAsListed) {
    EXPECT_EQ(listed(accepted_sizes(Format::Mp4)), "[1920, 2560, 3840]");
    // Neither default fits a GIF: 1920 is missing here and 30 is missing from the GIF rates, so
    // changing the format alone gives settings outside these lists.
    EXPECT_EQ(listed(accepted_sizes(Format::Gif)), "[640, 960, 1280]");
    EXPECT_EQ(listed(accepted_rates(Format::Mp4)), "[30, 60]");
    EXPECT_EQ(listed(accepted_rates(Format::Gif)), "[10, 15, 24]");
    EXPECT_EQ(listed({}), "[]");
}

TEST(Settings, CaptionKeysAreExact) {
    struct Case { const char* key; std::optional<Captions> want; } cases[] = {
        {"off", Captions::Off},   {"files", Captions::Files}, {"burned", Captions::Burned},
        {"Files", std::nullopt},  {" files", std::nullopt},   {"files ", std::nullopt},
        {"", std::nullopt},       {"on", std::nullopt},
    };
    for (auto c : cases) EXPECT_EQ(captions_from_key(c.key), c.want) << c.key;
    // key() and captions_from_key() must stay inverses, so a new mode needs both.
    for (auto c : {Captions::Off, Captions::Files, Captions::Burned}) EXPECT_EQ(captions_from_key(key(c)), c);
}

TEST(Settings, CaptionFilesBesideTheVideo) {
    // In the last row the byte 0xff is not valid UTF-8: the caption paths keep it, while the
    // chapters path gets U+FFFD in its place.
    struct Case { const char* video, *srt, *vtt, *chapters; } cases[] = {
        {"/t/Demo.mp4", "/t/Demo.srt", "/t/Demo.vtt", "/t/Demo.chapters.txt"},
        {"/t/a.b c.mp4", "/t/a.b c.srt", "/t/a.b c.vtt", "/t/a.b c.chapters.txt"},  // only the last dot
        {"/t/Demo", "/t/Demo.srt", "/t/Demo.vtt", "/t/Demo.chapters.txt"},          // no extension
        {"/t/bad\xff.mp4", "/t/bad\xff.srt", "/t/bad\xff.vtt", "/t/bad\xEF\xBF\xBD.chapters.txt"},
    };
    for (auto c : cases) {
        auto files = caption_files(c.video);
        EXPECT_EQ(files[0], c.srt);
        EXPECT_EQ(files[1], c.vtt);
        EXPECT_EQ(files[2], c.chapters);
    }
}

}  // namespace
}  // namespace quillora_export
