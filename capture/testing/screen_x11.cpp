/*
 * Works an X screen for the capture tests and measures the movies they make. Requests that change
 * the screen go over one shared Xlib connection, opened on first use, and end in XSync so the
 * server has them before the test goes on. The picture program is steered by lines of text:
 * read_line waits for the answer that carries a window id, an instant or a start. Process checks
 * read /proc. The movie functions run ffprobe or ffmpeg through ffmpeg_output and turn the text or
 * raw bytes into numbers, while top_boxes reads the file itself.
 */
#include "capture/testing/screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/files.h"

namespace quillora_capture::testing {
namespace fs = std::filesystem;

namespace {
// A connection of the test's own for the display the test started.
Display* connection() {
    // The static is set once, by the first caller, so DISPLAY must name the test's server before
    // then. A failed open leaves null here for the rest of the process.
    static Display* d = XOpenDisplay(nullptr);
    return d;
}

// The count must be a reading of the monotonic clock, so that it shares an epoch with Clock::now()
// and the two can be subtracted.
Clock::time_point from_ns(long long ns) { return Clock::time_point(std::chrono::nanoseconds(ns)); }
}  // namespace

// The functions below hand the connection straight to Xlib, so a true answer here is their
// precondition.
bool hold_display() { return connection() != nullptr; }

// Reads one byte at a time on purpose: what follows the newline stays in the pipe for the next
// call, as no buffer outlives this one. The newline itself is not returned.
base::Result<std::string> read_line(base::process::Child& child, std::chrono::milliseconds limit) {
    std::string line;
    auto deadline = Clock::now() + limit;
    int fd = base::process::output_descriptor(child);
    for (;;) {
        // Whole milliseconds are left after the cast, so 0.9 ms counts as 0 and the wait is over.
        // The deadline is fixed once, so a slow trickle of bytes can't stretch it.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return base::fail("No line from the program in time (so far: \"" + line + "\").");
        pollfd p{fd, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, and the check of the deadline above
        // decides whether to give up.
        if (::poll(&p, 1, int(left)) <= 0) continue;
        char c;
        if (::read(fd, &c, 1) != 1) return base::fail("The program ended (so far: \"" + line + "\").");
        if (c == '\n') return line;
        line += c;
    }
}

base::Result<Picture> open_picture(int x, int y, int w, int h, const std::string& title, const std::string& app) {
    base::process::Command c;
    c.argv = {CAPTURE_TEST_PICTURE, "window", std::to_string(x), std::to_string(y), std::to_string(w), std::to_string(h),
              title, app};
    // The input is a pipe because show() sends its colours through it later.
    c.input = base::process::In::Pipe;
    c.output = base::process::Out::Stream;
    c.error = base::process::Out::Inherit;
    Picture p;
    p.child = TRY(base::process::spawn(c));
    // Waiting for the first line means the window id is known before the caller gets the Picture.
    // From "ready 4194305" the text after the six characters of "ready " gives 4194305.
    auto line = TRY(read_line(p.child, std::chrono::seconds(20)));
    if (!line.starts_with("ready ")) return base::fail("The picture program said \"" + line + "\".");
    p.window_id = static_cast<uint32_t>(std::stoul(line.substr(6)));
    return p;
}

base::Result<Clock::time_point> show(Picture& p, const std::string& colour) {
    TRY_VOID(base::process::write(p.child, colour + "\n"));
    auto line = TRY(read_line(p.child, std::chrono::seconds(20)));
    // The answer repeats the colour before the instant, which ties it to this request. For "red
    // 5000000000" the number starts at 3 + 1 = 4 and stands for 5 s on the monotonic clock.
    if (!line.starts_with(colour + " ")) return base::fail("The picture program said \"" + line + "\".");
    return from_ns(std::stoll(line.substr(colour.size() + 1)));
}

base::Result<base::process::Child> start_recording_process(const fs::path& folder, int x, int y, int w, int h,
                                                           bool sound) {
    base::process::Command c;
    c.argv = {CAPTURE_TEST_PICTURE, sound ? "record-sound" : "record", folder.string(), std::to_string(x), std::to_string(y), std::to_string(w),
              std::to_string(h)};
    c.output = base::process::Out::Stream;
    c.error = base::process::Out::Inherit;
    auto child = TRY(base::process::spawn(c));
    auto line = TRY(read_line(child, std::chrono::seconds(20)));
    // Returns after the child has said it is recording, so what a test does next falls within the
    // recording. Its output stays streamed, and later lines can be had with read_line.
    if (line != "started") return base::fail("The recording process said \"" + line + "\".");
    return child;
}

Clock::time_point move_pointer(int x, int y) {
    Display* d = connection();
    XTestFakeMotionEvent(d, -1, x, y, 0);
    // XSync waits for the server's reply, so the instant taken next is after the server handled
    // the motion, not merely after Xlib queued it.
    XSync(d, False);
    return Clock::now();
}

void click_left() {
    Display* d = connection();
    XTestFakeButtonEvent(d, 1, True, 0);
    // Without this the press could sit in Xlib's buffer through the sleep and reach the server
    // together with the release.
    XSync(d, False);
    usleep(30000);  // long enough for the 4 ms sampler to see it held
    XTestFakeButtonEvent(d, 1, False, 0);
    XSync(d, False);
}

void click_quickly(unsigned button) {
    Display* d = connection();
    // No XSync or pause stands between the two events, so a sampler that polls the button's state
    // can miss the press altogether.
    XTestFakeButtonEvent(d, button, True, 0);
    XTestFakeButtonEvent(d, button, False, 0);
    XSync(d, False);
}

base::Result<void> add_monitor(const std::string& name, int x, int y, int w, int h) {
    Display* d = connection();
    // Room for no outputs, matching noutput = 0 below: the monitor is a bare rectangle of the
    // screen, tied to no physical connector.
    XRRMonitorInfo* m = XRRAllocateMonitor(d, 0);
    if (!m) return base::fail("Can't make a monitor.");
    m->name = XInternAtom(d, name.c_str(), False);
    m->x = x;
    m->y = y;
    m->width = w;
    m->height = h;
    // The size in millimetres. Four pixels to the millimetre is about 100 dpi: 1920 pixels become
    // 480 mm.
    m->mwidth = w / 4;
    m->mheight = h / 4;
    m->noutput = 0;
    XRRSetMonitor(d, DefaultRootWindow(d), m);
    XSync(d, False);
    XFree(m);
    return {};
}

std::optional<std::vector<uint32_t>> client_list() {
    Display* d = connection();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so up to 4096 windows are fetched. A property that doesn't
    // exist still gives Success, with the type None; that becomes nullopt, whereas a manager with
    // no windows gives an empty list.
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST", False), 0, 4096, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) != Success ||
        type == None) {
        if (data) XFree(data);
        return std::nullopt;
    }
    std::vector<uint32_t> out;
    // Xlib hands over 32-bit properties as an array of unsigned long, 8 bytes each on 64-bit
    // Linux, so reading them as uint32_t would give wrong ids.
    auto* ids = reinterpret_cast<unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) out.push_back(static_cast<uint32_t>(ids[i]));
    XFree(data);
    return out;
}

void move_window(uint32_t window_id, int x, int y) {
    Display* d = connection();
    XMoveWindow(d, window_id, x, y);
    XSync(d, False);
}

void minimise(uint32_t window_id) {
    Display* d = connection();
    // This sends a message to the window manager. XSync then shows that the server has it, not
    // that the manager has acted, so a test must still wait for the effect.
    XIconifyWindow(d, window_id, DefaultScreen(d));
    XSync(d, False);
}

std::vector<int> children_named(int parent, const std::string& name) {
    std::vector<int> out;
    std::error_code ec;
    // The error_code forms don't throw; a failure ends the walk with what was found so far.
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        std::string pid = it->path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string text = base::files::read(it->path() / "stat").value_or("");
        // The line looks like "123 (name) S 45 ...". A name may hold spaces and brackets itself,
        // hence the first opening and the last closing one; close + 2 skips ") " to the state.
        auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || text.size() <= close + 2) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        int ppid = 0;
        rest >> state >> ppid;
        // A zombie has ended and merely waits to be reaped, so it isn't counted. The kernel keeps
        // 15 characters of a name, so a longer `name` matches nothing.
        if (ppid == parent && text.substr(open + 1, close - open - 1) == name && state != "Z") out.push_back(std::stoi(pid));
    }
    return out;
}

// A process may end while it is read: then it mentions nothing.
std::string command_line(int pid) { return base::files::read("/proc/" + std::to_string(pid) + "/cmdline").value_or(""); }

// A zombie counts as dead, as in children_named. A pid that has gone gives empty text and so
// false.
bool process_alive(int pid) {
    const std::string text = base::files::read("/proc/" + std::to_string(pid) + "/stat").value_or("");
    auto close = text.rfind(')');
    return close != std::string::npos && text.size() > close + 2 && text[close + 2] != 'Z';
}

namespace {
// The exit status isn't looked at, so a program that ended in error gives whatever it had written,
// perhaps nothing; callers judge by the content.
base::Result<std::string> ffmpeg_output(std::vector<std::string> argv) {
    base::process::Command c;
    c.argv = std::move(argv);
    c.timeout = std::chrono::seconds(60);
    auto f = TRY(base::process::run(c));
    return f.output;
}

// The key must begin a line, so "width" doesn't match inside "coded_width=". In
// "codec_name=h264\nwidth=640\n" the newline is at 15, the key at 16 and the value at 22 up to 25:
// "640". A missing key gives "", which probe's conversions turn into 0.
std::string value_of(const std::string& text, const std::string& key) {
    auto at = text.find("\n" + key + "=");
    if (at == std::string::npos) at = text.find(key + "=") == 0 ? 0 : std::string::npos;
    else ++at;
    if (at == std::string::npos) return "";
    auto start = at + key.size() + 1;
    return text.substr(start, text.find('\n', start) - start);
}
}  // namespace

base::Result<Probe> probe(const fs::path& movie) {
    // With -count_frames ffprobe decodes the stream and counts, so the number doesn't rest on what
    // the container claims; it also makes this the slow call of the three.
    auto video = TRY(ffmpeg_output({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                                    "stream=codec_name,r_frame_rate,nb_read_frames,width,height,duration", "-of",
                                    "default=noprint_wrappers=1", movie.string()}));
    auto format = TRY(ffmpeg_output({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                     "default=noprint_wrappers=1", movie.string()}));
    auto sound = TRY(ffmpeg_output({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries", "stream=index",
                                    "-of", "csv=p=0", movie.string()}));
    Probe p;
    p.codec = value_of(video, "codec_name");
    p.frame_rate = value_of(video, "r_frame_rate");
    p.frames = std::atol(value_of(video, "nb_read_frames").c_str());
    p.width = std::atoi(value_of(video, "width").c_str());
    p.height = std::atoi(value_of(video, "height").c_str());
    p.duration = std::atof(value_of(format, "duration").c_str());
    p.video_duration = std::atof(value_of(video, "duration").c_str());
    // ffprobe prints one index a line, so the newlines are the number of sound tracks.
    for (char c : sound) p.sound_tracks += c == '\n';
    return p;
}

base::Result<std::vector<double>> brightness(const fs::path& movie, uint32_t fps) {
    // The movie holds frames at the times they were grabbed: read at a steady rate, the n-th
    // level is the picture at n / fps seconds.
    auto raw = TRY(ffmpeg_output({"ffmpeg", "-v", "error", "-nostdin", "-i", movie.string(), "-map", "0:v:0", "-vf",
                                  "fps=" + std::to_string(fps) + ",scale=8:8,format=gray", "-f", "rawvideo", "-"}));
    std::vector<double> out;
    // Each frame is shrunk to 8 × 8 grey pixels, 64 bytes, and an incomplete last one is left out.
    // At 30 fps, level 45 begins at byte 2880 and shows the picture at 1.5 s. The cast keeps
    // bright pixels from counting as negative where char is signed.
    for (size_t i = 0; i + 64 <= raw.size(); i += 64) {
        double sum = 0;
        for (size_t j = 0; j < 64; ++j) sum += static_cast<unsigned char>(raw[i + j]);
        out.push_back(sum / 64);
    }
    return out;
}

// The kinds of the movie's top-level boxes, in order.
std::vector<std::string> top_boxes(const fs::path& movie) {
    std::vector<std::string> kinds;
    std::ifstream in(movie, std::ios::binary);
    unsigned char head[16];
    for (uint64_t at = 0; in.seekg(static_cast<std::streamoff>(at)) && in.read(reinterpret_cast<char*>(head), 8);) {
        // A box starts with its size, four bytes with the highest first, and its four-letter kind.
        // The size includes this header, so 00 00 00 20 puts the next box 32 bytes on.
        uint64_t size = 0;
        for (int i = 0; i < 4; ++i) size = (size << 8) | head[i];
        // Size 1 means the true size follows the kind as eight bytes.
        if (size == 1 && in.read(reinterpret_cast<char*>(head + 8), 8)) {
            size = 0;
            for (int i = 8; i < 16; ++i) size = (size << 8) | head[i];
        }
        kinds.emplace_back(reinterpret_cast<char*>(head + 4), 4);
        // Size 0 marks a box that runs to the end of the file, so nothing follows it. Stopping
        // under 8 also guarantees that each step moves forward.
        if (size < 8) break;
        at += size;
    }
    return kinds;
}

base::Result<std::vector<double>> frame_times(const fs::path& movie) {
    auto text = TRY(ffmpeg_output({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "packet=pts_time", "-of", "csv=p=0", movie.string()}));
    std::vector<double> out;
    for (std::string_view rest = text; !rest.empty();) {
        size_t nl = rest.find('\n');
        std::string line(rest.substr(0, nl));
        if (!line.empty()) out.push_back(std::atof(line.c_str()));
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    // Packets are stored in decoding order, which differs from the order of display when the video
    // has B-frames.
    std::ranges::sort(out);
    return out;
}

// crop without a position takes the middle, so this is the mean of the central half of the width
// and height, scaled to one pixel of three bytes.
base::Result<std::vector<int>> centre_colour(const fs::path& movie) {
    auto raw = TRY(ffmpeg_output({"ffmpeg", "-v", "error", "-nostdin", "-i", movie.string(), "-map", "0:v:0",
                                  "-frames:v", "1", "-vf", "crop=iw/2:ih/2,scale=1:1", "-pix_fmt", "rgb24", "-f",
                                  "rawvideo", "-"}));
    if (raw.size() < 3) return base::fail("No frame decoded.");
    return std::vector<int>{static_cast<unsigned char>(raw[0]), static_cast<unsigned char>(raw[1]),
                            static_cast<unsigned char>(raw[2])};
}

// Rows follow each other without padding: the pixel at x, y starts at byte (y × width + x) × 3.
// The text is empty when no frame was decoded.
base::Result<std::string> first_frame_pixels(const fs::path& movie) {
    return ffmpeg_output({"ffmpeg", "-v", "error", "-nostdin", "-i", movie.string(), "-map", "0:v:0", "-frames:v", "1",
                          "-pix_fmt", "rgb24", "-f", "rawvideo", "-"});
}

base::Result<std::vector<int16_t>> sound_track(const fs::path& movie, int track) {
    // ffmpeg counts sound tracks from 0, so track 1 is 0:a:0. The channels are mixed down to one,
    // and sample i is at i / 48000 s.
    auto raw = TRY(ffmpeg_output({"ffmpeg", "-v", "error", "-nostdin", "-i", movie.string(), "-map",
                                  "0:a:" + std::to_string(track - 1), "-ac", "1", "-ar", "48000", "-f", "s16le", "-"}));
    std::vector<int16_t> out(raw.size() / 2);
    // Copied as it stands, which takes a little-endian machine for s16le. The division above drops
    // an odd last byte.
    std::memcpy(out.data(), raw.data(), out.size() * 2);
    return out;
}

}  // namespace quillora_capture::testing
