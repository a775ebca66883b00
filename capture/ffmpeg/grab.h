#pragma once
// The picture's grab: an ffmpeg (x11grab) that hands raw frames, each with its grab time, down a
// pipe to the encoder. Another picture source can stand beside it as long as it hands the
// encoder the same stream.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillora_capture::ffmpeg {

// The picture of one movie.
struct Picture {
    std::optional<uint32_t> window_id;  // a window; else the rectangle below of the display
    int x = 0, y = 0;                    // grabbed rectangle in pixels, of the window or the display
    uint32_t width = 0, height = 0;
    uint32_t out_width = 0, out_height = 0;  // even; scaled or cropped to it
    uint32_t fps = 30;
    bool hevc = false;
    // Frames the program hands over itself (the desktop's screen sharing on Wayland): raw pixels
    // of 4 bytes, width × height, read from the descriptor and stamped with the wall clock as
    // they arrive, as x11grab stamps its own.
    struct Fed {
        int from = -1;
        bool rgb = false;  // red first; else blue first
    };
    std::optional<Fed> fed;
};


// A picture is grabbed by one ffmpeg and encoded by another, joined by a pipe: when the encoder
// falls behind, the grabber waits on the pipe and the frames it would have grabbed meanwhile are
// left out, while the frames already grabbed are still encoded after a stop. The movie holds only
// the frames grabbed, each at its grab time (a variable frame rate).
std::vector<std::string> grabber_arguments(const std::string& display, const Picture& picture);
// The grab's filters: its times made steady, the frames of one moment left out, the size and
// pixel format the encoder takes.
std::string grab_filter(const Picture& picture);
// Times stamped by a clock that may be set back, made steady: a time earlier than the last one
// handed on becomes `step` seconds after it, and the times after it follow on from there.
std::string steady_times(double step);
// How many grabbed frames may wait for the encoder: about a quarter of a second of the picture's
// raw frames, so the memory it takes follows the picture's size.
uint32_t waiting_frames(const Picture& picture);

}  // namespace quillora_capture::ffmpeg
