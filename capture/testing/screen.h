#pragma once
// What the capture tests do to a screen: a picture program run as a child, the pointer moved and
// clicked through the X server's test extension, monitors and windows changed as a window manager
// or a person would, and a look at the frames of a movie.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/result.h"

namespace quillora_capture::testing {

using Clock = std::chrono::steady_clock;

// Opens the test's own connection to the display at once. Xvfb started with -terminate ends
// when its last client leaves, which would otherwise happen between two tests of one program.
bool hold_display();

// A line of a child's streamed output, waiting at most `limit`.
base::Result<std::string> read_line(base::process::Child& child, std::chrono::milliseconds limit);

struct Picture {
    base::process::Child child;
    uint32_t window_id = 0;
};
// The picture program showing a black window at x, y of w × h.
base::Result<Picture> open_picture(int x, int y, int w, int h, const std::string& title = "Moving picture",
                                   const std::string& app = "Picture");
// Fills the window with "black", "white", "red" or "noise"; answers the monotonic instant at
// which the X server had drawn it.
base::Result<Clock::time_point> show(Picture& picture, const std::string& colour);

// The recording process of the tests: the picture program recording an area, with the
// microphone and the computer's sound when `sound`.
base::Result<base::process::Child> start_recording_process(const std::filesystem::path& folder, int x, int y, int w, int h,
                                                           bool sound = false);

// The pointer and its left button, through XTest; answers the instant the server had it.
Clock::time_point move_pointer(int x, int y);
void click_left();
// A press and release back to back, as `xdotool click` or a touchpad tap makes them (1 left, 3 right).
void click_quickly(unsigned button);

// The windows the window manager lists in _NET_CLIENT_LIST; none when no manager keeps one.
std::optional<std::vector<uint32_t>> client_list();

// A RandR monitor over part of the screen.
base::Result<void> add_monitor(const std::string& name, int x, int y, int w, int h);
// Moves the window's top-left corner to x, y of the screen.
void move_window(uint32_t window_id, int x, int y);
// Asks the window manager to minimise the window.
void minimise(uint32_t window_id);

// The pids of our own children named `name` (as /proc shows them).
std::vector<int> children_named(int parent, const std::string& name);
// A process's arguments, each ended by a NUL byte; empty once it has gone.
std::string command_line(int pid);
bool process_alive(int pid);

struct Probe {
    std::string codec;
    std::string frame_rate;  // "30/1"
    long frames = 0;
    double duration = 0;     // the container's
    double video_duration = 0;
    int width = 0, height = 0;
    int sound_tracks = 0;
};
base::Result<Probe> probe(const std::filesystem::path& movie);

// The mean brightness (0–255) of the picture at each step of `fps` from time 0.
base::Result<std::vector<double>> brightness(const std::filesystem::path& movie, uint32_t fps = 30);
// The times of the video's frames in seconds, in order.
base::Result<std::vector<double>> frame_times(const std::filesystem::path& movie);
// The kinds of the movie's top-level boxes, in order.
std::vector<std::string> top_boxes(const std::filesystem::path& movie);
// The mean RGB of the first frame's centre.
base::Result<std::vector<int>> centre_colour(const std::filesystem::path& movie);
// The first frame's pixels, red, green and blue bytes row by row from the top-left.
base::Result<std::string> first_frame_pixels(const std::filesystem::path& movie);
// Sound track `track` (1-based) as mono 48 kHz samples.
base::Result<std::vector<int16_t>> sound_track(const std::filesystem::path& movie, int track);

}  // namespace quillora_capture::testing
