// Recording on Linux: X11 for windows, monitors and the pointer (XRandR, EWMH, XQueryPointer),
// PulseAudio through pactl for the sound inputs, and ffmpeg (x11grab, pulse, libx264) for
// the movies.
#include "capture/platform.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/movie_length.h"
#include "base/process.h"
#include "base/working_files.h"
#include "capture/gathering.h"
#include "capture/presses_linux.h"

namespace quillora_capture::platform {
namespace fs = std::filesystem;

namespace {

// Xlib's error handler belongs to the whole process, and its default ends the process. A window
// may close between two of our requests, so errors on our own connections are dropped and
// everyone else's go to the handler that was there before (GTK's, in the application).
std::mutex own_mutex;
std::set<::Display*> own_connections;
XErrorHandler previous_handler = nullptr;

int on_x_error(::Display* d, XErrorEvent* e) {
    {
        std::lock_guard lock(own_mutex);
        if (own_connections.contains(d)) return 0;
    }
    return previous_handler ? previous_handler(d, e) : 0;
}

struct Connection {
    ::Display* d = nullptr;
    explicit Connection() {
        d = XOpenDisplay(nullptr);
        if (!d) return;
        std::lock_guard lock(own_mutex);
        static bool installed = false;
        if (!installed) {
            previous_handler = XSetErrorHandler(on_x_error);
            installed = true;
        }
        own_connections.insert(d);
    }
    ~Connection() {
        if (!d) return;
        XCloseDisplay(d);
        std::lock_guard lock(own_mutex);
        own_connections.erase(d);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

Atom atom(::Display* d, const char* name) { return XInternAtom(d, name, False); }

// A property's items (32-bit formats come back as longs), or none when it is absent.
template <class Item>
std::optional<std::vector<Item>> property(::Display* d, ::Window w, Atom name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, name, 0, 1 << 20, False, type, &actual, &format, &count, &after, &data) != Success)
        return std::nullopt;
    if (actual == None || !data) {
        if (data) XFree(data);
        return std::nullopt;
    }
    std::vector<Item> out;
    if (format == 32) {
        auto* longs = reinterpret_cast<unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i) out.push_back(static_cast<Item>(longs[i]));
    } else if (format == 8) {
        for (unsigned long i = 0; i < count; ++i) out.push_back(static_cast<Item>(data[i]));
    }
    XFree(data);
    return out;
}

std::optional<std::string> text_property(::Display* d, ::Window w) {
    if (auto utf8 = property<char>(d, w, atom(d, "_NET_WM_NAME"), atom(d, "UTF8_STRING")))
        return std::string(utf8->begin(), utf8->end());
    XTextProperty prop{};
    if (!XGetWMName(d, w, &prop) || !prop.value) return std::nullopt;
    std::string out;
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(d, &prop, &list, &count) >= Success && list) {
        if (count > 0 && list[0]) out = list[0];
        XFreeStringList(list);
    } else {
        out.assign(reinterpret_cast<char*>(prop.value), prop.nitems);
    }
    XFree(prop.value);
    return out;
}

std::optional<SystemWindow> describe_window(::Display* d, ::Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a)) return std::nullopt;
    SystemWindow out;
    out.window_id = static_cast<uint32_t>(w);
    ::Window root = DefaultRootWindow(d), child = 0;
    int rx = a.x, ry = a.y;
    XTranslateCoordinates(d, w, root, 0, 0, &rx, &ry, &child);
    out.x = rx;
    out.y = ry;
    out.width = a.width;
    out.height = a.height;
    if (auto types = property<Atom>(d, w, atom(d, "_NET_WM_WINDOW_TYPE"), XA_ATOM); types && !types->empty()) {
        Atom first = types->front();
        out.normal_layer = first == atom(d, "_NET_WM_WINDOW_TYPE_NORMAL") || first == atom(d, "_NET_WM_WINDOW_TYPE_DIALOG");
    }
    XClassHint hint{};
    if (XGetClassHint(d, w, &hint)) {
        if (hint.res_class) out.app = hint.res_class;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    if (auto pid = property<long>(d, w, atom(d, "_NET_WM_PID"), XA_CARDINAL); pid && !pid->empty())
        out.pid = static_cast<int>(pid->front());
    bool hidden = false;
    if (auto state = property<Atom>(d, w, atom(d, "_NET_WM_STATE"), XA_ATOM))
        hidden = std::ranges::find(*state, atom(d, "_NET_WM_STATE_HIDDEN")) != state->end();
    out.on_screen = a.map_state == IsViewable && !hidden;
    out.title = text_property(d, w);
    return out;
}

}  // namespace

std::string display_name() {
    const char* v = std::getenv("DISPLAY");
    return v ? v : "";
}

bool display_opens() { return Connection().d != nullptr; }

std::optional<std::vector<SystemWindow>> system_windows() {
    Connection c;
    if (!c.d) return std::nullopt;
    ::Window root = DefaultRootWindow(c.d);
    std::vector<::Window> candidates;
    if (auto clients = property<::Window>(c.d, root, atom(c.d, "_NET_CLIENT_LIST"), XA_WINDOW)) {
        candidates = std::move(*clients);
    } else {
        // No window manager keeps a list: the mapped top-level windows are the clients.
        ::Window root_back = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(c.d, root, &root_back, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes a{};
                if (XGetWindowAttributes(c.d, children[i], &a) && a.map_state != IsUnmapped && !a.override_redirect)
                    candidates.push_back(children[i]);
            }
            if (children) XFree(children);
        }
    }
    std::vector<SystemWindow> out;
    for (::Window w : candidates)
        if (auto info = describe_window(c.d, w)) out.push_back(std::move(*info));
    return out;
}

std::optional<SystemWindow> system_window(uint32_t window_id) {
    Connection c;
    if (!c.d || window_id == 0) return std::nullopt;
    return describe_window(c.d, window_id);
}

std::optional<std::vector<DisplayInfo>> system_displays() {
    Connection c;
    if (!c.d) return std::nullopt;
    std::vector<DisplayInfo> out;
    int event_base = 0, error_base = 0;
    if (XRRQueryExtension(c.d, &event_base, &error_base)) {
        int count = 0;
        XRRMonitorInfo* monitors = XRRGetMonitors(c.d, DefaultRootWindow(c.d), True, &count);
        for (int i = 0; monitors && i < count; ++i) {
            const XRRMonitorInfo& m = monitors[i];
            out.push_back({double(m.x), double(m.y), double(m.width), double(m.height), static_cast<uint32_t>(m.name),
                           m.x == 0 && m.y == 0});
        }
        if (monitors) XRRFreeMonitors(monitors);
    }
    if (out.empty()) {
        // A server without RandR monitors still has its screen.
        int s = DefaultScreen(c.d);
        out.push_back({0, 0, double(DisplayWidth(c.d, s)), double(DisplayHeight(c.d, s)), 0, true});
    }
    return out;
}

std::optional<std::pair<double, double>> pointer() {
    auto read = pointer_reader();
    auto state = read();
    if (!state) return std::nullopt;
    return std::pair{state->x, state->y};
}

std::function<std::optional<PointerState>()> pointer_reader() {
    auto c = std::make_shared<Connection>();
    const int opcode = c->d ? presses::listen(c->d) : -1;
    return [c, opcode]() -> std::optional<PointerState> {
        if (!c->d) return std::nullopt;
        ::Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(c->d, DefaultRootWindow(c->d), &root, &child, &rx, &ry, &wx, &wy, &mask);
        PointerState state{double(rx), double(ry), (mask & Button1Mask) != 0, (mask & Button3Mask) != 0};
        // Read after the query: every press the query's answer reflects is queued by now.
        if (opcode >= 0) {
            auto counted = presses::take(c->d, opcode);
            state.presses = PointerState::Presses{counted.left, counted.right};
        }
        return state;
    };
}

std::optional<Sound> sound() {
    auto run = [](std::vector<std::string> argv) -> std::optional<std::string> {
        base::process::Command c;
        c.argv = std::move(argv);
        c.error = base::process::Out::Null;
        c.timeout = std::chrono::seconds(2);
        auto f = base::process::run(c);
        if (!f || !f->ok()) return std::nullopt;
        return std::move(f->output);
    };
    auto info = run({"pactl", "-f", "json", "info"});
    if (!info) return std::nullopt;
    auto list = run({"pactl", "-f", "json", "list", "sources"});
    if (!list) return std::nullopt;
    try {
        Sound out;
        auto i = nlohmann::json::parse(*info);
        if (i.contains("default_source_name") && i["default_source_name"].is_string())
            out.default_input = i["default_source_name"];
        for (auto& s : nlohmann::json::parse(*list)) {
            std::string name = s.value("name", "");
            bool monitor = !s.value("monitor_source", "").empty();
            if (s.contains("properties") && s["properties"].is_object())
                monitor = monitor || s["properties"].value("device.class", "") == "monitor";
            if (name.empty() || monitor) continue;
            out.inputs.push_back({name, s.value("description", name)});
        }
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<fs::path> screen_ffmpeg() {
    auto path = base::process::find_program("ffmpeg");
    if (!path) return std::nullopt;
    // Asking ffmpeg takes a noticeable part of a start; the answer holds while the file is the
    // same one.
    struct Known {
        fs::path path;
        fs::file_time_type changed;
        uintmax_t size = 0;
    };
    static std::mutex known_mutex;
    static std::optional<Known> known;
    std::error_code ec;
    auto changed = fs::last_write_time(*path, ec);
    auto size = fs::file_size(*path, ec);
    {
        std::lock_guard lock(known_mutex);
        if (!ec && known && known->path == *path && known->changed == changed && known->size == size) return path;
    }
    base::process::Command c;
    c.argv = {path->string(), "-hide_banner", "-nostdin", "-devices"};
    c.error = base::process::Out::Null;
    c.timeout = std::chrono::seconds(10);
    auto f = base::process::run(c);
    if (!f || !f->ok() || f->output.find(" x11grab ") == std::string::npos) return std::nullopt;
    if (!ec) {
        std::lock_guard lock(known_mutex);
        known = Known{*path, changed, size};
    }
    return path;
}

namespace {

std::string size_text(uint32_t w, uint32_t h, char between) { return std::to_string(w) + between + std::to_string(h); }

// x11grab stamps each frame with the wall clock, which is also what the sound inputs use.
void grab_input(std::vector<std::string>& a, const std::string& display, const Picture& p) {
    a.insert(a.end(), {"-probesize", "32", "-analyzeduration", "0", "-f", "x11grab", "-draw_mouse", "0", "-framerate",
                       std::to_string(p.fps)});
    if (p.window_id) a.insert(a.end(), {"-window_id", std::to_string(*p.window_id), "-i", display});
    else a.insert(a.end(), {"-video_size", size_text(p.width, p.height, 'x'), "-i",
                            display + "+" + std::to_string(p.x) + "," + std::to_string(p.y)});
}

}  // namespace

uint32_t waiting_frames(const Picture& p) {
    // Frames wait as the encoder takes them: planar 4:2:0, 12 bits a pixel.
    double frame_bytes = std::max(1.0, double(p.out_width) * double(p.out_height) * 1.5);
    double budget = frame_bytes * double(std::max<uint32_t>(p.fps, 1)) / 4;
    return std::max<uint32_t>(2, static_cast<uint32_t>(budget / frame_bytes));
}

uint32_t encoder_threads(const Picture&, uint32_t cores) {
    // The threads share the slices of one frame, so they add no pictures of their own to hold;
    // past 8 they add little speed.
    return std::clamp<uint32_t>(cores, 1, 8);
}

std::vector<std::string> grabber_arguments(const std::string& display, const Picture& p) {
    std::vector<std::string> a = {"-hide_banner", "-v", "error", "-nostdin"};
    grab_input(a, display, p);
    std::string size = size_text(p.out_width, p.out_height, ':');
    bool same = p.width == p.out_width && p.height == p.out_height;
    bool evened = (p.width & ~1u) == p.out_width && (p.height & ~1u) == p.out_height;
    std::string chain;
    // An odd side loses its last pixel; a capped width scales the whole picture down.
    if (!same) chain = evened ? "crop=" + size + ":0:0," : "scale=" + size + ",";
    // After a wait on the encoder the grab catches up with frames taken back to back: they show
    // the same moment, so they are left out before they cost a conversion.
    chain = "select='isnan(prev_selected_t)+gte(t-prev_selected_t," + std::to_string(0.5 / std::max<uint32_t>(p.fps, 1)) +
            ")'," + chain + "format=yuv420p";
    // Frames keep their exact grab time.
    a.insert(a.end(), {"-copyts", "-vf", chain, "-fps_mode", "passthrough", "-enc_time_base", "-1", "-c:v", "rawvideo",
                       "-f", "nut", "pipe:1"});
    return a;
}

std::vector<std::string> writer_arguments(const WriterSpec& spec, double wall_start) {
    char t[64];
    std::snprintf(t, sizeof t, "%.6f", wall_start);
    // Errors, and the first frame's grab time, which is told at the info level; each line says
    // its level.
    std::vector<std::string> a = {"-hide_banner", "-nostats", "-loglevel", spec.picture ? "level+info" : "error", "-y"};
    // Each track is filtered on its own: in one shared graph a sound input waiting for the
    // server held the picture back.
    std::vector<std::string> outputs;
    int index = 0, sounds = 0;
    if (auto& p = spec.picture) {
        // The grabber's frames, from the pipe on standard input.
        a.insert(a.end(), {"-thread_queue_size", std::to_string(waiting_frames(*p)), "-probesize", "32",
                           "-analyzeduration", "0", "-f", "nut", "-i", "pipe:0"});
        // Only the frames grabbed are encoded, each at its grab time: a busy computer gets fewer
        // frames, never more work. The first stands from time 0 on, as the picture was there
        // before ffmpeg saw it; its grab time is told (an info line holding only the number),
        // as the frames left out are counted from it. Each new longest time between two frames
        // from the second on is told too (a warning line holding only the number): how long the
        // picture stood still. The first frame stands in for the start, while the encoder starts.
        outputs.insert(outputs.end(),
                       {"-map", "0:v", "-filter:v:0",
                        "setpts='if(eq(N,0),0*print(T-" + std::string(t) + "),PTS-" + std::string(t) +
                            "/TB)+0*if(gt(N,1)*gt(T-ld(0),ld(1)),print(st(1,T-ld(0)),24))+0*st(0,T)'"});
        ++index;
    }
    auto sound = [&](const std::string& device, bool monitor) {
        // Sound packets are small: a long queue costs little and rides out a busy moment.
        // 20 ms fragments: the server's default buffer of up to 2 s would be lost at the stop.
        a.insert(a.end(), {"-thread_queue_size", "1024", "-probesize", "32", "-analyzeduration", "0", "-f", "pulse",
                           "-fragment_size", "3840"});
        // For its first second a monitor of an output that was idle reports a latency of up to
        // 0.7 s while its sound arrives at once: that set the sound early and left a gap after
        // it. Its fragments are stamped when they arrive instead, which is where they end.
        if (monitor) a.insert(a.end(), {"-use_wallclock_as_timestamps", "1"});
        a.insert(a.end(), {"-i", device});
        std::string shift = "PTS-" + std::string(t) + "/TB" + (monitor ? "-NB_SAMPLES/SR/TB" : "");
        outputs.insert(outputs.end(), {"-map", std::to_string(index) + ":a", "-filter:a:" + std::to_string(sounds),
                                       "asetpts=" + shift + ",aresample=async=1:first_pts=0"});
        ++index;
        ++sounds;
    };
    if (spec.microphone) sound(*spec.microphone, false);
    if (spec.system_sound) sound("@DEFAULT_MONITOR@", true);
    // One clock for every track: the inputs keep their wall-clock times and are shifted by the
    // same instant, so sound that opens late stays where it happened.
    a.push_back("-copyts");
    a.insert(a.end(), outputs.begin(), outputs.end());
    if (auto& p = spec.picture) {
        // A time base fine enough for any grab time; a key frame at least every second, so a
        // fragment a second reaches the disk however few frames the grab took.
        a.insert(a.end(), {"-fps_mode", "passthrough", "-enc_time_base", "1:90000", "-force_key_frames",
                           "expr:gte(t,n_forced)"});
        std::string threads = std::to_string(encoder_threads(*p, std::max(1u, std::thread::hardware_concurrency())));
        if (p->hevc) a.insert(a.end(), {"-c:v", "libx265", "-tag:v", "hvc1", "-preset", "ultrafast", "-threads", threads});
        else a.insert(a.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-threads", threads, "-x264-params",
                                "rc-lookahead=0:sync-lookahead=0:sliced-threads=1"});
        a.insert(a.end(), {"-pix_fmt", "yuv420p", "-g", std::to_string(p->fps)});
    }
    if (sounds > 0) {
        a.insert(a.end(), {"-c:a", "aac"});
        // The picture ends where the grab stopped; the sound, which never ends by itself, ends there too.
        if (spec.picture) a.push_back("-shortest");
    }
    // A fragment a second reaches the disk: a killed recording or a full disk leaves a
    // playable file short of at most its last second.
    a.insert(a.end(), {"-movflags", "+frag_keyframe+empty_moov+default_base_moof", "-flush_packets", "1",
                       "-progress", "pipe:1", "-stats_period", "0.1", "-f", "mov", spec.file.string()});
    return a;
}

struct WriterState {
    fs::path ffmpeg, file;
    base::process::Child grabber;  // the picture's grab, when there is a picture
    base::process::Child child;    // the ffmpeg that writes the file
    std::thread reader;
    std::thread watchdog;
    bool picture = true;
    uint32_t fps = 30;
    bool interrupted = false;
    // Read by the watchdog.
    std::atomic<bool> stop_asked{false};
    // The grab or the writing had ended by itself when the stop was asked for.
    bool ended_first = false;
    // The grab had ended by itself then: an end after it comes of the stop's own signal.
    bool grab_ended_before_stop = false;
    // Written by the reader thread, read after it was joined.
    long long frames = 0;
    long long out_time_us = 0;
    // Frames written (sound alone: microseconds written): what grows while the recording moves.
    std::atomic<long long> progress{0};
    // The recorder the watchdog found stuck and ended, in the program's words; read after the
    // watchdog was joined.
    std::optional<std::string> hung;
    std::optional<WriterEnd> end;

    ~WriterState() {
        if (child.pid > 0 && !end) {
            ask_to_stop_child();
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!exited() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            base::process::kill(child);
        }
        if (grabber.pid > 0) base::process::kill(grabber);
        if (reader.joinable()) reader.join();
        if (watchdog.joinable()) watchdog.join();
    }

    void ask_to_stop_child() {
        if (stop_asked) return;
        grab_ended_before_stop = grabber.pid > 0 && base::process::ended(grabber);
        ended_first = exited() || grab_ended_before_stop;
        stop_asked = true;
        if (grabber.pid <= 0) {
            (void)base::process::write(child, "q");
            return;
        }
        // The encoder ends by itself once it has written what the grabber left in the pipe.
        ::kill(grabber.pid, SIGINT);
    }

    bool exited() {
        // The reader ends when ffmpeg's output closes, which happens when ffmpeg ends.
        std::lock_guard lock(mutex);
        return output_closed;
    }

    // Waits until ffmpeg's output closes or the time is up; true when it closed.
    bool wait_closed(std::chrono::steady_clock::duration limit) {
        std::unique_lock lock(mutex);
        return closed_changed.wait_for(lock, limit, [&] { return output_closed; });
    }

    std::mutex mutex;
    std::condition_variable closed_changed;
    bool output_closed = false;
};

Writer::Writer() = default;
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;
Writer::~Writer() = default;

namespace {

long long number_after(std::string_view line, std::string_view key) {
    if (!line.starts_with(key)) return -1;
    line.remove_prefix(key.size());
    long long v = 0;
    bool any = false;
    for (char ch : line) {
        if (ch < '0' || ch > '9') break;
        v = v * 10 + (ch - '0');
        any = true;
    }
    return any ? v : -1;
}

void read_progress(WriterState& s, WriterCallbacks callbacks, Instant start) {
    std::string pending;
    bool started = false;
    char buffer[4096];
    for (;;) {
        auto n = base::process::read(s.child, buffer);
        if (!n || *n == 0) break;
        pending.append(buffer, *n);
        size_t newline;
        while ((newline = pending.find('\n')) != std::string::npos) {
            std::string_view line(pending.data(), newline);
            if (long long f = number_after(line, "frame="); f >= 0) s.frames = f;
            if (long long t = number_after(line, "out_time_us="); t >= 0) s.out_time_us = t;
            s.progress = s.picture ? s.frames : s.out_time_us;
            bool now = s.picture ? s.frames > 0 : s.out_time_us > 0;
            if (now && !started) {
                started = true;
                if (callbacks.started) callbacks.started(start);
            }
            pending.erase(0, newline + 1);
        }
    }
    {
        std::lock_guard lock(s.mutex);
        s.output_closed = true;
    }
    s.closed_changed.notify_all();
    if (callbacks.ended) callbacks.ended();
}

// The first frame waits for both ffmpegs to start, which takes longer on a busy computer.
constexpr auto first_frame_limit = std::chrono::seconds(15);

// Ends a stuck recording the way a recorder that dies ends it, so the take keeps what reached
// the disk: first the grab, after which a working encoder writes what it holds and closes the
// file; an encoder that doesn't is stuck itself and is killed, leaving the fragments written.
// A recording of sound alone is watched only once it was asked to stop: its sound may pause.
void watch(WriterState& s) {
    using clock = std::chrono::steady_clock;
    long long seen = s.progress.load();
    auto since = clock::now();
    auto moved = [&] {
        long long now = s.progress.load();
        if (now == seen) return false;
        seen = now;
        since = clock::now();
        return true;
    };
    for (;;) {
        if (s.wait_closed(std::chrono::milliseconds(100))) return;
        if (moved()) continue;
        if (!s.picture && !s.stop_asked) {
            since = clock::now();
            continue;
        }
        if (clock::now() - since < (seen > 0 || s.stop_asked ? stall_limit : first_frame_limit)) continue;
        break;
    }
    if (s.grabber.pid > 0 && !base::process::ended(s.grabber)) {
        ::kill(s.grabber.pid, SIGKILL);
        since = clock::now();
        for (;;) {
            if (s.wait_closed(std::chrono::milliseconds(100))) {
                s.hung = "the screen grab stopped responding";
                return;
            }
            if (!moved() && clock::now() - since >= drain_limit) break;
        }
    }
    s.hung = s.picture ? "the video encoder stopped responding" : "it stopped responding";
    ::kill(s.child.pid, SIGKILL);
}

bool is_output_error(std::string_view line) {
    for (std::string_view mark : {"Error closing file", "av_interleaved_write_frame()", "Error writing trailer",
                                  "Error muxing a packet", "Error submitting a packet to the muxer"})
        if (line.find(mark) != std::string_view::npos) return true;
    return false;
}

}  // namespace

namespace {

base::process::Command ffmpeg_command(const fs::path& ffmpeg) {
    base::process::Command c;
    // ffmpeg ends with the application: the parent-death signal follows the spawning thread,
    // which is the engine's, living as long as the application.
    if (auto setpriv = base::process::find_program("setpriv"))
        c.argv = {setpriv->string(), "--pdeathsig", "INT", "--"};
    c.argv.push_back(ffmpeg.string());
    c.error = base::process::Out::Collect;
    // A terminal's Ctrl+C reaches the foreground group, the application's: ffmpeg is stopped by
    // the application, which then still has a file to finish.
    c.own_group = true;
    return c;
}

// The trimmed lines of ffmpeg's error output that tell errors, their level tags taken out.
std::vector<std::string> lines_of(std::string_view rest) {
    std::vector<std::string> lines;
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string line(rest.substr(0, nl));
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        bool keep = true;
        for (std::string_view tag : {"[verbose] ", "[info] ", "[warning] ", "[debug] ", "[trace] "})
            keep = keep && line.find(tag) == std::string::npos;
        for (std::string_view tag : {"[error] ", "[fatal] ", "[panic] "})
            if (size_t at = line.find(tag); at != std::string::npos) line.erase(at, tag.size());
        if (keep && !line.empty()) lines.push_back(std::move(line));
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    return lines;
}

}  // namespace

namespace {

// The numbers ffmpeg's expressions printed at one level: lines that hold nothing but the number
// after the level's tag.
std::vector<double> numbers_told(std::string_view text, std::string_view tag) {
    std::vector<double> out;
    for (size_t at = text.find(tag); at != std::string_view::npos; at = text.find(tag, at + 1)) {
        std::string_view rest = text.substr(at + tag.size());
        rest = rest.substr(0, rest.find('\n'));
        while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' ')) rest.remove_suffix(1);
        double v = 0;
        auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
        if (ec == std::errc() && end == rest.data() + rest.size() && !rest.empty()) out.push_back(v);
    }
    return out;
}

}  // namespace

std::optional<double> first_grab_told(std::string_view text) {
    auto told = numbers_told(text, "[info] ");
    if (told.empty()) return std::nullopt;
    return told.front();
}

double longest_gap_told(std::string_view text) {
    auto told = numbers_told(text, "[warning] ");
    return told.empty() ? 0 : *std::ranges::max_element(told);
}

long long frames_left_out(double first_grab, double duration, uint32_t fps, long long written) {
    if (written <= 0 || fps == 0) return 0;
    double steps = std::round((duration - std::max(0.0, first_grab)) * double(fps));
    return std::max(0LL, static_cast<long long>(steps) - written);
}

base::Result<Writer> start_writer(const WriterSpec& spec, WriterCallbacks callbacks) {
    Writer w;
    w.state = std::make_unique<WriterState>();
    WriterState& s = *w.state;
    s.picture = spec.picture.has_value();
    s.ffmpeg = spec.ffmpeg;
    s.file = spec.file;
    if (spec.picture) s.fps = std::max<uint32_t>(spec.picture->fps, 1);

    base::process::Command c = ffmpeg_command(spec.ffmpeg);
    c.input = base::process::In::Pipe;
    c.output = base::process::Out::Stream;
    if (spec.picture) {
        auto g = ffmpeg_command(spec.ffmpeg);
        auto args = grabber_arguments(spec.display, *spec.picture);
        g.argv.insert(g.argv.end(), args.begin(), args.end());
        g.output = base::process::Out::Stream;
        s.grabber = TRY(base::process::spawn(g));
        int pipe = base::process::output_descriptor(s.grabber);
        // A larger pipe takes a frame in fewer steps; what waits is bounded by the encoder's queue.
        (void)::fcntl(pipe, F_SETPIPE_SZ, 1 << 20);
        c.input = base::process::In::Descriptor;
        c.input_from = pipe;
    }

    // Time 0 of the movie is read from both clocks just before the start: ffmpeg's inputs stamp
    // their data with the wall clock, the pointer log uses the monotonic one.
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    Instant start = std::chrono::steady_clock::now();
    double wall_start = double(wall.tv_sec) + double(wall.tv_nsec) / 1e9;
    auto args = writer_arguments(spec, wall_start);
    c.argv.insert(c.argv.end(), args.begin(), args.end());

    auto child = base::process::spawn(c);
    // Only the encoder holds the pipe's reading end now, so the grabber sees it close with it.
    if (spec.picture) base::process::close_output(s.grabber);
    if (!child) return std::unexpected(child.error());
    s.child = std::move(*child);
    s.reader = std::thread(read_progress, std::ref(s), std::move(callbacks), start);
    s.watchdog = std::thread(watch, std::ref(s));
    return w;
}

void ask_to_stop(Writer& w) {
    if (w.state) w.state->ask_to_stop_child();
}

void interrupt(Writer& w) {
    if (!w.state || w.state->child.pid <= 0 || w.state->end) return;
    w.state->interrupted = true;
    if (w.state->grabber.pid > 0) ::kill(w.state->grabber.pid, SIGINT);
    ::kill(w.state->child.pid, SIGINT);
}

void kill(Writer& w) {
    if (!w.state) return;
    base::process::kill(w.state->child);
    if (w.state->grabber.pid > 0) base::process::kill(w.state->grabber);
}

long long progress(const Writer& w) { return w.state ? w.state->progress.load() : 0; }

// The movie is written in fragments, so that a killed recording keeps what reached the disk. The
// webview's player reads a fragmented movie through before it shows its first frame, so a long
// take stayed black in the editor until its compaction rewrote it: once the movie is whole, its
// fragments are gathered under one index (the streams copied, each packet at its time). Where
// that fails, the fragments stay as they are, a movie all the same.
void gather_fragments(const fs::path& ffmpeg, const fs::path& file) {
    const fs::path temp = file.parent_path() / gathering::working_name;
    // Held while ffmpeg writes it, so a later launch knows a leftover of a killed save from this one.
    auto held = base::working_files::hold(temp);
    if (!held) return;
    base::process::Command c = ffmpeg_command(ffmpeg);
    c.argv.insert(c.argv.end(), {"-v", "error", "-nostdin", "-y", "-i", file.string(), "-map", "0", "-c", "copy",
                                 "-f", "mov", temp.string()});
    auto done = base::process::run(c);
    std::error_code ec;
    if (done && done->ok() && fs::file_size(temp, ec) > 0 && !ec && base::working_files::move_into_place(*held, temp, file))
        return;
    base::working_files::let_go(std::move(*held), temp);
}

WriterEnd reap(Writer& w) {
    if (!w.state) return {.failure = "ffmpeg was not started"};
    WriterState& s = *w.state;
    if (s.end) return *s.end;
    if (s.reader.joinable()) s.reader.join();
    if (s.watchdog.joinable()) s.watchdog.join();
    WriterEnd end;
    // Ends that follow a stop the application asked for are no failure; an end that came first is.
    const bool asked = (s.stop_asked && !s.ended_first) || s.interrupted;
    // The person reads which recorder ended and why in the program's words; ffmpeg's own lines
    // go to the log.
    const std::string writer = s.picture ? "the video encoder" : "it";
    std::vector<std::string> said;
    std::optional<base::process::Finished> grab;
    std::optional<std::string> grab_unknown;
    bool pipe_broke = false;
    if (s.grabber.pid > 0) {
        auto g = base::process::wait(s.grabber);
        if (g) {
            auto lines = lines_of(g->error);
            if (!lines.empty()) said.push_back("screen grab: " + lines.back());
            // A grab that could not hand a frame on was left behind by the encoder.
            pipe_broke = g->signal == SIGPIPE || std::ranges::any_of(lines, [](auto& l) { return is_output_error(l); });
            grab = std::move(*g);
        } else {
            grab_unknown = g.error().text;
        }
    }
    // A grab still running at the stop ends by the stop's SIGINT, also when the stop follows the
    // encoder's own end: on a busy machine that signal may come before the grab finds the pipe
    // broken, and the encoder is then what ended first.
    const bool grab_stopped = (s.stop_asked && !s.grab_ended_before_stop) || s.interrupted;
    const bool grab_ended_first = grab && !(grab_stopped && (grab->signal == 0 || grab->signal == SIGINT));
    auto ended = [](const std::string& who, const base::process::Finished& f) {
        return f.ok() ? who + " stopped by itself" : who + " " + base::process::describe(f);
    };
    auto f = base::process::wait(s.child);
    if (!f) {
        end.failure = f.error().text;
    } else {
        auto lines = lines_of(f->error);
        if (!lines.empty()) said.push_back((s.picture ? "video encoder: " : "") + lines.back());
        // ffmpeg goes on after failed writes and may even exit 0: an output error is the file's
        // failure, told by the line that closes the file when there is one.
        std::optional<std::string_view> output_error;
        for (std::string_view line : lines)
            if (is_output_error(line) && (!output_error || line.find("Error closing file") != std::string_view::npos))
                output_error = line;
        if (s.hung) {
            end.failure = s.hung;
        } else if (output_error) {
            // The system's reason closes ffmpeg's line ("...: No space left on device").
            size_t colon = output_error->rfind(": ");
            end.failure = writer + " couldn't write \"" + s.file.filename().string() + "\"" +
                          (colon == std::string_view::npos ? std::string() : std::string(output_error->substr(colon)));
            std::string told = (s.picture ? "video encoder: " : "") + std::string(*output_error);
            if (std::ranges::find(said, told) == said.end()) said.push_back(std::move(told));
        } else if (s.picture && asked && s.frames == 0 && !grab_ended_first && !grab_unknown) {
            // Stopped before a single frame: the encoder's complaint about an empty pipe is no failure.
        } else if (pipe_broke) {
            end.failure = ended(writer, *f);
        } else if (grab_unknown) {
            end.failure = "the screen grab ended: " + *grab_unknown;
        } else if (grab_ended_first) {
            // The encoder wrote what the grab gave it before the grab ended.
            end.failure = ended("the screen grab", *grab);
        } else if (!f->ok() && !(s.interrupted && f->signal == 0)) {
            end.failure = ended(writer, *f);
        } else if (s.ended_first) {
            end.failure = writer + " stopped by itself";
        }
    }
    if (end.failure && !said.empty()) {
        std::string joined;
        for (auto& line : said) joined += (joined.empty() ? "" : "; ") + line;
        end.said = joined;
    }
    // The report's time counts from the first time it saw (as the inputs keep their clock), so
    // the length is read from the finished file. A file cut short holds only the frames that
    // reached the disk, which its index may overstate.
    if (!end.failure && s.picture) gather_fragments(s.ffmpeg, s.file);
    auto length = end.failure ? base::movie_length::cut_short(s.ffmpeg, s.file) : base::movie_length::indexed(s.ffmpeg, s.file);
    end.duration = length.value_or(end.failure ? 0.0 : double(s.out_time_us) / 1e6);
    end.frames = s.picture ? s.frames : 0;
    if (s.picture && f) {
        end.left_out = frames_left_out(first_grab_told(f->error).value_or(0), end.duration, s.fps, end.frames);
        end.longest_gap = longest_gap_told(f->error);
    }
    s.end = end;
    return end;
}

}  // namespace quillora_capture::platform
