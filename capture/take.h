#pragma once
// A finished recording: its folder, length, kept range and picture size.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quillora_capture {

struct Take {
    // Start of "sound.mov" minus start of "screen.mov" in seconds, when the sound recorded apart
    // could not be joined to the picture at the save and is to be mixed in.
    std::optional<double> sound_offset;
    std::filesystem::path folder;
    double duration = 0;    // length of "screen.mov" in seconds
    double kept_start = 0;  // seconds from the first frame, at most duration
    double kept_end = 0;
    uint32_t width = 0;     // even
    uint32_t height = 0;    // even
    bool compact = true;    // the recording is compacted after saving
    // Frames of the recording's rate from the first frame grabbed to the stop, and how many of
    // them the computer was too busy to grab; "screen.mov" holds the others, each at its time.
    uint64_t frames = 0;
    uint64_t left_out = 0;
    // The longest time between two frames of "screen.mov" after the first, which stands in for
    // the start while the encoder starts, in seconds: the picture stood still that long.
    double longest_gap = 0;
    // The recording ended before it was asked to, or its file failed under way: which recorder
    // and why, in the program's words. "screen.mov" holds what was written until then.
    std::optional<std::string> failure;
    // ffmpeg's own lines on that failure, for the log.
    std::optional<std::string> failure_log;
    // The sound could not be recorded to the end (the picture was): why, in the program's words.
    std::optional<std::string> sound_failure;
    // What of the sound asked for the computer has none of (no microphone, no output), in the
    // program's words.
    std::optional<std::string> sound_absent;
    // The longest time the sound stood still while the picture went on (the sound server not
    // answering), in seconds: the sound is silent there.
    double sound_stood = 0;
    // Sound read for the take that its encoder fell too far behind to be given (held up, or
    // started late, past the minute kept for it): how far behind it fell and how much was lost
    // by that, in seconds; the sound is silent there.
    double sound_behind = 0;
    double sound_behind_lost = 0;
    // The sound server by its own name: "PulseAudio", or "PipeWire" for PipeWire's PulseAudio
    // server.
    std::string sound_server = "PulseAudio";
    // What this desktop can't give the take (clicks, the pointer), said once to the person.
    std::optional<std::string> unrecorded;
    // On Wayland: the token the desktop gave for the next recording of this kind of source.
    struct ShareToken {
        bool window = false;  // else a monitor (screen and area)
        std::string token;
        bool operator==(const ShareToken&) const = default;
    };
    std::optional<ShareToken> share_token;
    // On Wayland: the pictures handed to the encoder, apart from those it kept in "screen.mov".
    std::optional<uint64_t> handed_on;
    bool operator==(const Take&) const = default;
};

// Whether a person watching the take would see it stutter: the picture standing still for a
// quarter of a second, or so few frames kept that motion steps (under 24 a second, the rate films
// move at, or under four fifths of a slower recording's own rate). A frame missed here and there
// is a few hundredths of a second nobody sees.
bool visibly_left_out(const Take& take);

// What the person and an assistant are told of a take whose recording failed under way; none
// for a take recorded until it was asked to stop.
std::optional<std::string> failure_note(const Take& take);

// What the person is told of a take whose sound could not be recorded in full (an input the
// computer has none of, a sound that ended early, a gap), once; none when it was.
std::optional<std::string> sound_note(const Take& take);

// Everything the person and an assistant are told of a take: its failure, then its sound's
// losses; none for a take recorded whole.
std::optional<std::string> take_note(const Take& take);

}  // namespace quillora_capture
