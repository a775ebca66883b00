// What a take tells a person: frames left out worth a word, and a recording cut short.
#include "capture/take.h"

#include <gtest/gtest.h>

namespace quillora_capture {
namespace {

TEST(Take, FramesLeftOutAreToldOnlyWhenAPersonWouldSeeThem) {
    struct Case {
        uint64_t frames, left_out;
        double seconds, longest_gap;
        bool told;
    } cases[] = {
        {1810, 0, 60.3, 1 / 30.0, false},    // every step has its frame
        {1810, 1, 60.3, 1 / 30.0, false},    // the last step's rounding on a quiet computer
        {317, 7, 5.3, 0.037, false},         // a quiet computer at 60 fps: 2 % here and there
        {991, 38, 16.5, 0.05, false},        // the same over 15 s
        {3600, 312, 60, 3 / 60.0, false},    // 55 frames a second still move smoothly
        {3600, 2159, 60, 0.2, false},        // 24 a second, just smooth
        {3600, 2161, 60, 0.2, true},         // fewer than 24 a second: motion steps
        {900, 181, 30, 0.1, true},           // 30 fps down to 23.9
        {900, 179, 30, 0.1, false},          // 30 fps down to 24.03
        {150, 29, 15, 0.2, false},           // a 10 fps recording keeping four fifths of its own rate
        {150, 31, 15, 0.2, true},            // and losing more than a fifth
        {108000, 15, 3600, 0.5, true},       // an hour with one half-second freeze
        {108000, 7, 3600, 0.25, true},       // a quarter of a second standing still
        {108000, 7, 3600, 0.2, false},       // shorter than people notice
        {300, 5, 0, 0.1, false},             // no length known: only a gap tells
    };
    for (auto c : cases) {
        Take t;
        t.frames = c.frames;
        t.left_out = c.left_out;
        t.duration = c.seconds;
        t.longest_gap = c.longest_gap;
        EXPECT_EQ(visibly_left_out(t), c.told) << c.left_out << " of " << c.frames << ", " << c.longest_gap << " s";
    }
}

TEST(Take, ACutShortRecordingSaysWhyAndWhatItKept) {
    Take t;
    t.duration = 4.44;
    EXPECT_EQ(failure_note(t), std::nullopt);
    t.failure = "the screen grab was killed by signal 9";
    EXPECT_EQ(failure_note(t), "The recording stopped early: the screen grab was killed by signal 9. "
                               "The take keeps the 4.4 s recorded until then.");
    t.failure = "the video encoder couldn't write \"screen.mov\": No space left on device.";
    EXPECT_EQ(failure_note(t), "The recording stopped early: the video encoder couldn't write \"screen.mov\": No space "
                               "left on device. The take keeps the 4.4 s recorded until then.");
}

// The sound is told apart from the picture: a sound server that stood still long enough to be
// heard is named once, a sound recorder that ended says why, and a busy moment says nothing.
TEST(Take, ASoundThatStoodOrEndedIsToldOnce) {
    struct Case {
        double stood;
        std::optional<std::string> failure;
        std::optional<std::string> told;
        std::string server = "PulseAudio";
        double behind = 0, behind_lost = 0;
    };
    const Case cases[] = {
        {0.0, std::nullopt, std::nullopt},
        {0.6, std::nullopt, std::nullopt},
        {6.04, std::nullopt,
         "The sound server (PulseAudio) stopped answering for 6.0 s: the take's sound is silent there, its picture is "
         "whole."},
        {6.04, std::nullopt,
         "The sound server (PipeWire) stopped answering for 6.0 s: the take's sound is silent there, its picture is "
         "whole.",
         "PipeWire"},
        {6.04, "Recording failed: it stopped responding",
         "The sound could not be recorded to the end: Recording failed: it stopped responding. The picture was "
         "recorded in full."},
        // Held up past the minute kept for it, the encoder lost what it fell behind by: told with
        // its cause and the length lost, not as the server's.
        {0.0, std::nullopt,
         "The sound's encoder fell 64.2 s behind, so 4.2 s of the take's sound was lost: it is silent there, its "
         "picture is whole.",
         "PulseAudio", 64.2, 4.2},
        {0.0, std::nullopt, std::nullopt, "PulseAudio", 60.01, 0.01},
        {1.5, std::nullopt,
         "The sound server (PipeWire) stopped answering for 1.5 s: the take's sound is silent there, its picture is "
         "whole. The sound's encoder fell 61.0 s behind, so 1.0 s of the take's sound was lost: it is silent there, "
         "its picture is whole.",
         "PipeWire", 61.0, 1.0},
    };
    for (const auto& c : cases) {
        Take t;
        t.duration = 14;
        t.sound_stood = c.stood;
        t.sound_failure = c.failure;
        t.sound_server = c.server;
        t.sound_behind = c.behind;
        t.sound_behind_lost = c.behind_lost;
        EXPECT_EQ(sound_note(t), c.told) << c.stood << ", " << c.behind_lost;
        EXPECT_EQ(take_note(t), c.told) << c.stood << ", " << c.behind_lost;
        EXPECT_EQ(failure_note(t), std::nullopt);
    }
}

}  // namespace
}  // namespace quillora_capture
