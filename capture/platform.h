#pragma once
// The whole face of the operating system for recording: the X display (windows, monitors, the
// pointer), the sound server and the ffmpeg processes that write the movies.
// platform_linux.cpp implements it (with presses_linux.cpp for the button presses); nothing else
// includes an X11 header or starts ffmpeg.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "capture/sources.h"

namespace quillora_capture::platform {

using Instant = std::chrono::steady_clock::time_point;

// The display named by DISPLAY ("" when unset), and whether it opens.
std::string display_name();
bool display_opens();

// Every window a person could pick, in the system's order; none when the display doesn't open.
std::optional<std::vector<SystemWindow>> system_windows();
// One window by its id, whether listed or not; none when there is no such window.
std::optional<SystemWindow> system_window(uint32_t window_id);
// The monitors in the system's order; none when the display doesn't open.
std::optional<std::vector<DisplayInfo>> system_displays();
std::optional<std::pair<double, double>> pointer();

struct PointerState {
    double x = 0, y = 0;  // global points
    bool left = false, right = false;  // held now
    // Presses since the last reading, however short; none where the system can't tell them.
    struct Presses {
        int left = 0, right = 0;
        bool operator==(const Presses&) const = default;
    };
    std::optional<Presses> presses;
};
// Reads the pointer over a display connection of its own, which lives as long as the reader;
// the reader answers none when the display could not be opened.
std::function<std::optional<PointerState>()> pointer_reader();

struct SoundInput {
    std::string name;         // the device
    std::string description;  // what people read
};
struct Sound {
    std::vector<SoundInput> inputs;  // monitors of outputs left out, in the server's order
    std::string default_input;
};
// None when no sound server answers within 2 s.
std::optional<Sound> sound();

// The first ffmpeg on PATH when it can grab the screen (x11grab), else none.
std::optional<std::filesystem::path> screen_ffmpeg();

// The picture of one movie.
struct Picture {
    std::optional<uint32_t> window_id;  // a window; else the rectangle below of the display
    int x = 0, y = 0;                    // grabbed rectangle in pixels
    uint32_t width = 0, height = 0;
    uint32_t out_width = 0, out_height = 0;  // even; scaled or cropped to it
    uint32_t fps = 30;
    bool hevc = false;
};

// One ffmpeg writing one movie: a picture and sound, or sound alone.
struct WriterSpec {
    std::filesystem::path ffmpeg;
    std::string display;                    // for the picture
    std::optional<Picture> picture;
    std::optional<std::string> microphone;  // a sound input, or "default"
    bool system_sound = false;
    std::filesystem::path file;
};

// A picture is grabbed by one ffmpeg and encoded by another, joined by a pipe: when the encoder
// falls behind, the grabber waits on the pipe and the frames it would have grabbed meanwhile are
// left out, while the frames already grabbed are still encoded after a stop. The movie holds only
// the frames grabbed, each at its grab time (a variable frame rate).
std::vector<std::string> grabber_arguments(const std::string& display, const Picture& picture);
// The encoder's (or, for sound alone, the one ffmpeg's) arguments; every track's time 0 is the
// wall-clock instant `wall_start` (seconds since 1970).
std::vector<std::string> writer_arguments(const WriterSpec& spec, double wall_start);
// How many grabbed frames may wait for the encoder: about a quarter of a second of the picture's
// raw frames, so the memory it takes follows the picture's size.
uint32_t waiting_frames(const Picture& picture);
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
// Ends the grab now (sound alone: "q" on ffmpeg's input); what was grabbed is still written,
// then ffmpeg closes the file and ends.
void ask_to_stop(Writer& writer);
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

}  // namespace quillora_capture::platform
