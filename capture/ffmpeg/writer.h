#pragma once
// The ffmpeg that writes one movie (the picture's encoder, or sound alone): its arguments, its
// run, and how its file fared.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "capture/ffmpeg/grab.h"

namespace quillora_capture::ffmpeg {

using Instant = std::chrono::steady_clock::time_point;

// Time 0 of a take, read from both clocks at once: ffmpeg's inputs stamp their data with the
// wall clock, the pointer log uses the monotonic one. The picture and the sound, written by
// ffmpegs of their own, share it, so their tracks line up when they are joined.
struct TimeZero {
    double wall = 0;  // seconds since 1970
    Instant steady;
};
// Now, or `ahead` from now: the recorders then start before time 0 and leave out what they took
// before it, so the take opens on a running grab and sound that is already flowing.
TimeZero time_zero(std::chrono::nanoseconds ahead = {});

// One ffmpeg writing one movie: a picture and sound, or sound alone.
struct WriterSpec {
    std::filesystem::path ffmpeg;
    std::string display;                    // for the picture
    std::optional<Picture> picture;
    std::optional<std::string> microphone;  // a sound input, or "default"
    std::optional<std::string> system_sound;  // the monitor of an output
    // Where the program hands over an input's sound itself, as raw samples from the take's time
    // 0 on (sound::raw_format), instead of ffmpeg reading the server.
    std::optional<std::filesystem::path> microphone_raw, system_sound_raw;
    std::filesystem::path file;
    std::optional<TimeZero> zero;  // now, when none
};

// The encoder's (or, for sound alone, the one ffmpeg's) arguments; every track's time 0 is the
// wall-clock instant `wall_start` (seconds since 1970).
std::vector<std::string> writer_arguments(const WriterSpec& spec, double wall_start);
// x264's threads for a picture: enough to keep up. They encode slices of one frame at a time, so
// the frames they hold stay within the recorder's share of memory however many there are.
uint32_t encoder_threads(const Picture& picture, uint32_t cores);

// The first frame's grab time, in seconds of the movie, as the encoder told it in its error
// output; none when it wasn't told.
std::optional<double> first_grab_told(std::string_view text);
// The longest time between two frames written after the first, in seconds, as the encoder told
// it; 0 when it wasn't told.
double longest_gap_told(std::string_view text);
// Frames the grab could not take: the steps of the picture's rate from the first grab to the end
// of the movie, less the frames written.
long long frames_left_out(double first_grab, double duration, uint32_t fps, long long written);

struct WriterCallbacks {
    // The first picture (or, for sound alone, the first sound) reached the file; the instant
    // is the monotonic twin of the movie's time 0.
    std::function<void(Instant)> started;
    // ffmpeg ended, whatever the outcome: asked to stop, or by itself.
    std::function<void()> ended;
    // A fed picture whose first frame came after time 0 moved the movie's time 0 there: its
    // monotonic twin, told once the encoder has said so.
    std::function<void(Instant)> zero_moved;
};

struct WriterState;
// A running ffmpeg. Releasing one that was not reaped asks it to stop, gives it a moment to
// close its file, then kills it.
struct Writer {
    std::unique_ptr<WriterState> state;
    Writer();
    Writer(Writer&&) noexcept;
    Writer& operator=(Writer&&) noexcept;
    ~Writer();
};

// Starts ffmpeg from the calling thread; it gets SIGINT when that thread ends. Each ffmpeg leads
// a process group of its own, so a terminal's Ctrl+C, which reaches the application's whole
// group, leaves the stop to the application, which finishes the file.
base::Result<Writer> start_writer(const WriterSpec& spec, WriterCallbacks callbacks);
// Ends the grab now, or once the encoder has written its first frame (sound alone: "q" on
// ffmpeg's input); what was grabbed is still written, then ffmpeg closes the file and ends.
void ask_to_stop(Writer& writer);
// The stop comes by the end of every input (sound the program hands over): ffmpeg writes what
// they held and ends by itself, which is no failure from here on.
void stop_by_inputs(Writer& writer);
void interrupt(Writer& writer);  // SIGINT
void kill(Writer& writer);       // SIGKILL

struct WriterEnd {
    // What went wrong, in the program's words: which recorder ended first or stopped responding,
    // and how. The grab or the writing ending before it was asked to is a failure too.
    std::optional<std::string> failure;
    // ffmpeg's own last lines on a failure, for the log.
    std::optional<std::string> said;
    double duration = 0;                 // seconds written
    long long frames = 0;                // pictures written
    long long left_out = 0;              // frames of the picture's rate the grab could not take
    double longest_gap = 0;              // seconds between two frames after the first, the longest
    // Seconds from time 0 to the first frame of a movie that begins with it (a fed picture):
    // where the movie's own time 0 lies on the take's.
    double opened_after = 0;
    // Sound alone: the longest time its recording stood still between two stretches of sound
    // (the sound server not answering), in seconds.
    double stood = 0;
};
// How long a recording may go without a new frame before its recorder counts as stuck (a frozen
// X server, a stalled disk, a process stopped): a busy computer's longest gaps stay well under it.
inline constexpr std::chrono::seconds stall_limit{4};
// How long the encoder may go without a frame, or without ending, once the grab was ended.
inline constexpr std::chrono::seconds drain_limit{2};

// A count that grows while ffmpeg writes: a stop that drains a long queue is told from a hang.
long long progress(const Writer& writer);
// Waits for the ended ffmpeg and says how its file fared.
WriterEnd reap(Writer& writer);

}  // namespace quillora_capture::ffmpeg
