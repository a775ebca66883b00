// What a take tells a person: frames left out worth a word, and a recording cut short.
#include "capture/take.h"

#include <gtest/gtest.h>

namespace quillora_capture {
namespace {

TEST(Take, FramesLeftOutAreToldOnlyWhenAPersonWouldSeeThem) {
    struct Case {
        uint64_t frames, left_out;
        double longest_gap;
        bool told;
    } cases[] = {
        {1810, 0, 1 / 30.0, false},      // every step has its frame
        {1810, 1, 1 / 30.0, false},      // the last step's rounding on a quiet computer
        {3600, 16, 2 / 60.0, false},     // a frame here and there: under one in a hundred
        {3600, 36, 2 / 60.0, false},     // exactly one in a hundred
        {3600, 37, 2 / 60.0, true},      // more than one in a hundred
        {3600, 312, 3 / 60.0, true},     // a busy computer
        {108000, 15, 0.5, true},         // an hour with one half-second freeze
        {108000, 7, 0.25, true},         // a quarter of a second standing still
        {108000, 7, 0.2, false},         // shorter than people notice
    };
    for (auto c : cases) {
        Take t;
        t.frames = c.frames;
        t.left_out = c.left_out;
        t.longest_gap = c.longest_gap;
        EXPECT_EQ(visibly_left_out(t), c.told) << c.left_out << " of " << c.frames << ", " << c.longest_gap << " s";
    }
}

TEST(Take, ACutShortRecordingSaysWhyAndWhatItKept) {
    Take t;
    t.duration = 4.44;
    EXPECT_EQ(failure_note(t), std::nullopt);
    t.failure = "the screen grab ended: ffmpeg was killed by signal 9";
    EXPECT_EQ(failure_note(t), "The recording stopped early: the screen grab ended: ffmpeg was killed by signal 9. "
                               "The take keeps the 4.4 s recorded until then.");
    t.failure = "Error closing file /tmp/t/screen.mov: No space left on device.";
    EXPECT_EQ(failure_note(t), "The recording stopped early: Error closing file /tmp/t/screen.mov: No space left on "
                               "device. The take keeps the 4.4 s recorded until then.");
}

}  // namespace
}  // namespace quillora_capture
