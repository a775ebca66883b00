#include "capture/take.h"

#include <algorithm>
#include <cstdio>

namespace quillora_capture {

namespace {

// A quarter of a second is the shortest stillness people notice in a moving picture.
constexpr double visible_gap = 0.25;
// Frames a second below which motion visibly steps: film's rate.
constexpr double smooth_rate = 24;
// The sound standing still this long is a silence people hear; a busy computer's sound stands
// for a few tenths of a second at most.
constexpr double stood_heard = 1.0;

}  // namespace

bool visibly_left_out(const Take& take) {
    if (take.left_out == 0) return false;
    if (take.longest_gap >= visible_gap) return true;
    if (take.duration <= 0 || take.frames == 0) return false;
    const double rate = double(take.frames) / take.duration;
    const double kept = double(take.frames - std::min(take.left_out, take.frames)) / take.duration;
    return kept < std::min(smooth_rate, 0.8 * rate);
}

std::optional<std::string> failure_note(const Take& take) {
    if (!take.failure) return std::nullopt;
    std::string cause = *take.failure;
    if (!cause.empty() && cause.back() != '.') cause += '.';
    char kept[64];
    std::snprintf(kept, sizeof kept, "%.1f", take.duration);
    return "The recording stopped early: " + cause + " The take keeps the " + kept + " s recorded until then.";
}

namespace {

// Sound lost this short is a rounding of the server's timing, no gap anyone hears.
constexpr double lost_heard = 0.05;

std::string tenths(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

std::optional<std::string> recorded_note(const Take& take) {
    if (take.sound_failure) {
        std::string cause = *take.sound_failure;
        if (!cause.empty() && cause.back() != '.') cause += '.';
        return "The sound could not be recorded to the end: " + cause + " The picture was recorded in full.";
    }
    std::optional<std::string> note;
    auto add = [&](const std::string& text) { note = note ? *note + " " + text : text; };
    if (take.sound_stood >= stood_heard)
        add("The sound server (" + take.sound_server + ") stopped answering for " + tenths(take.sound_stood) +
            " s: the take's sound is silent there, its picture is whole.");
    if (take.sound_behind_lost >= lost_heard)
        add("The sound's encoder fell " + tenths(take.sound_behind) + " s behind, so " +
            tenths(take.sound_behind_lost) + " s of the take's sound was lost: it is silent there, its picture is whole.");
    return note;
}

}  // namespace

std::optional<std::string> sound_note(const Take& take) {
    auto note = recorded_note(take);
    if (!take.sound_absent) return note;
    return note ? *take.sound_absent + " " + *note : *take.sound_absent;
}

std::optional<std::string> take_note(const Take& take) {
    auto failure = failure_note(take);
    auto sound = sound_note(take);
    if (failure && sound) return *failure + " " + *sound;
    return failure ? failure : sound;
}

}  // namespace quillora_capture
