#pragma once
// One recording, whichever desktop's path started it: ffmpeg writing the picture into
// "screen.mov" and another the sound into "sound.mov", and from the Stop to a checked movie with
// its sound joined, `events.json` and a Take.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/result.h"
#include "capture/messages.h"
#include "capture/options.h"
#include "capture/ffmpeg/writer.h"
#include "capture/pointer.h"
#include "capture/sound/pulse_reader.h"
#include "capture/stop_click.h"
#include "capture/take.h"

namespace quillora_capture::wayland {
struct Feed;
}

namespace quillora_capture {

using Instant = std::chrono::steady_clock::time_point;

// What the writer's threads report, each part behind a lock of its own.
struct Shared {
    std::mutex started_mutex;
    std::optional<Instant> started_at;  // the movie's time 0, known once a frame was written

    std::mutex done_mutex;
    std::condition_variable done_changed;
    bool done = false;  // ffmpeg ended

    std::mutex error_mutex;
    std::optional<std::string> error;

    void set_done();
};

// What one finished file holds.
struct Written {
    Instant start;          // the movie's time 0
    double duration = 0;    // seconds
    long long frames = 0;   // pictures
    long long left_out = 0; // frames of the rate that could not be grabbed in time
    double longest_gap = 0; // seconds between two pictures, the longest
    double stood = 0;       // sound alone: seconds it stood still, the longest
    // What cut the file short; it holds what was written before.
    std::optional<std::string> failure;
    std::optional<std::string> said;  // ffmpeg's own lines on that failure, for the log
};

// One ffmpeg writing one file.
struct Recording {
    ffmpeg::Writer writer;
    std::filesystem::path path;
    std::shared_ptr<Shared> shared;

    // `events` gets Started at the first frame (the main recording only); `ended` is called,
    // from another thread, when ffmpeg has ended, asked to or not.
    // `sound_absent` goes with Started. `zero_moved` hears where a fed picture's first frame
    // moved time 0 to, while the recording runs.
    static base::Result<Recording> start(const ffmpeg::WriterSpec& spec, std::optional<Events> events,
                                         std::function<void()> ended = {},
                                         std::optional<std::string> sound_absent = std::nullopt,
                                         std::function<void(Instant)> zero_moved = {});
    // Asks ffmpeg to close the file; answers an error when that could not be asked.
    static std::optional<base::Error> stop(Recording& recording);
    // Waits for the file.
    static base::Result<Written> finished(Recording recording, std::optional<base::Error> stop_error);
};

// The sound's recorder as its start left it.
struct SoundStarted {
    // The pipes the program hands the sound through; they outlast the ffmpeg that reads them.
    std::vector<sound::Feed> feeds;
    std::optional<Recording> sound;  // "sound.mov": the microphone and the computer's sound
    std::optional<std::string> failure;  // why the sound could not be started
    bool fed_only = false;  // every input comes through the program's pipes
};

// The sound starts on a thread of its own: a sound server that stands still holds it, never the
// picture nor a stop. The thread lasts until the take is done with its recorder, as a child ends
// with the thread that started it.
struct SoundStart {
    std::future<SoundStarted> started;
    std::promise<void> release;
    std::thread thread;
    ~SoundStart();
};

struct Active {
    std::optional<Recording> main;   // "screen.mov"
    std::shared_ptr<SoundStart> sound_starting;
    std::optional<std::string> sound_absent;   // what of the asked sound there is none of
    std::string sound_server = "PulseAudio";   // by its own name, for the take's notes
    std::filesystem::path ffmpeg;
    std::optional<uint32_t> window_id;  // the recorded window
    std::shared_ptr<void> window_picture;  // keeps its whole picture drawn
    pointer::Logger logger;
    std::filesystem::path folder;
    pointer::Rect rect;  // the captured rectangle in global points
    uint32_t width = 0, height = 0;
    uint32_t fps = 0;  // the picture's rate; its last frame lasts a step of it
    bool trim_start = false;
    // On Wayland: the desktop's screen sharing that hands the encoder its picture.
    std::shared_ptr<wayland::Feed> feed;

    // `ended` is called, from another thread, when the movie's ffmpeg has ended: after a stop,
    // or by itself (killed, the display gone, the disk full), when the session is to be finished
    // at once. The desktop's path starts it: X11's grab, or a Wayland desktop's screen sharing.
    static base::Result<Active> start(const std::filesystem::path& folder, const Options& options, Events events,
                                      std::function<void()> ended);
    static base::Result<Take> finish(Active active, std::optional<StopClick> clicked);
};

// How far ahead of time 0 the picture's recorders and the sound's start: about what an idle
// computer takes to load ffmpeg and have its first frame and its first sound. The take starts no
// later for it, as it starts with its first frame all the same.
inline constexpr std::chrono::milliseconds start_lead{300};

struct SoundChoice {
    std::optional<std::string> microphone;
    std::optional<std::string> system;  // the default output's monitor
    // What of the sound asked for this computer has none of, in the program's words: told once,
    // with the start and with the take.
    std::optional<std::string> absent;
    // The server by its own name: "PulseAudio", or "PipeWire" for PipeWire's PulseAudio server.
    std::string server = "PulseAudio";
};
// Without a sound server an unnamed microphone and the system sound are left out, and so is the
// system sound where the server has no output; a named microphone that can't be had fails the
// start.
base::Result<SoundChoice> choose_sound(const Options& options);

// Starts the sound's own ffmpeg into the active recording's "sound.mov", from the picture's time
// `zero`, without waiting for the sound server; what kept it from starting is kept for the take
// to tell.
void start_sound(Active& active, const SoundChoice& sound, const ffmpeg::TimeZero& zero);

// Stops the session's ffmpegs and makes its take: the finish every path shares.
base::Result<Take> take_from(Active active, std::optional<StopClick> clicked);

// A platform failure worded "context: reason".
base::Error sc(const std::string& context, const std::string& reason);

}  // namespace quillora_capture
