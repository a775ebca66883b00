#pragma once
// A headless GNOME Wayland desktop of the test's own: mutter with a virtual monitor, PipeWire
// and WirePlumber, the screen-sharing portal and GNOME's backend, on a private session bus in a
// runtime folder of its own. The test process is pointed at that bus. A person's hand on the
// keyboard and the pointer comes through mutter's remote-desktop D-Bus interface.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/process.h"
#include "base/result.h"

namespace quillora_capture::testing {

struct WaylandDesktopState;
struct WaylandDesktop {
    std::shared_ptr<WaylandDesktopState> state;
};

// The test desktop's compositor draws in software, which a busy machine would starve as no
// desktop's (drawn on its GPU) is: it runs at this raised priority where that is allowed. Bounds
// on its pictures follow the processor a thread at this priority is given.
inline constexpr int desktop_niceness = -10;

struct DesktopChoice {
    bool portal = true;   // xdg-desktop-portal and GNOME's backend
    bool backend_running = true;  // false: the backend advertised, but not running
    // A backend that takes GNOME's name and offers screen casting, but never answers a request,
    // as a hung or half-started one does.
    bool backend_silent = false;
    // GNOME Shell in place of plain mutter: its top bar, new windows in the middle of the room
    // it leaves, its overview put away, no banners, no hot corner. It runs as root in a mount
    // namespace of its own that hides the host's systemd state, with a system bus of its own.
    bool gnome_shell = false;
    // GNOME Shell's Eval answers the test's scripts (its unsafe mode, set by a test extension).
    bool shell_eval = false;
    // A second monitor, second_monitor_size, right of the first (1920 × 1080 at the origin), as
    // mutter lays out its virtual monitors.
    bool second_monitor = false;
};
inline constexpr std::pair<int, int> second_monitor_size{1280, 720};

// Starts it all; any part that doesn't start fails the whole.
base::Result<WaylandDesktop> start_wayland_desktop(const std::filesystem::path& runtime, DesktopChoice choice = {});

// The Wayland client of known colours, full screen: its left half red, its right half blue.
base::Result<void> show_halves(WaylandDesktop& desktop);

// The client of known colours as a window of `width`×`height` points where the desktop places
// it, undecorated: its quarters red, blue (top), green, yellow (bottom).
base::Result<void> show_quarters(WaylandDesktop& desktop, int width, int height);
// The quarters as a window that draws its own title bar, frame and shadow round them, as GTK's
// windows do; answers the size of its frame (title bar and quarters) in pixels.
base::Result<std::pair<int, int>> show_shadowed_quarters(WaylandDesktop& desktop, int width, int height);
// The same, but a window the person may resize and maximise: its quarters fill whatever size it
// is given, from `width`×`height` at first.
base::Result<std::pair<int, int>> show_resizable_quarters(WaylandDesktop& desktop, int width, int height);
// That window maximised, or back to its size before; made smaller, to half its first size.
// Each answers the monotonic instant it was asked.
base::Result<std::chrono::steady_clock::time_point> toggle_maximised(WaylandDesktop& desktop);
base::Result<std::chrono::steady_clock::time_point> make_smaller(WaylandDesktop& desktop);
// The quarters, titled `title`, from a bare client: it can later show a window with no title at
// all, where every toolkit sends one.
base::Result<void> show_titled_quarters(WaylandDesktop& desktop, int width, int height, const std::string& title);
// That client's window gives way to a like one of the same program with no title; back once it
// is shown.
base::Result<void> drop_title(WaylandDesktop& desktop);

// Runs a script in GNOME Shell (started with shell_eval), as its Eval does.
base::Result<void> shell_eval(WaylandDesktop& desktop, const std::string& script);

// The client of known colours last shown turns all white, or back to its colours; answers the
// monotonic instant it was asked.
base::Result<std::chrono::steady_clock::time_point> flip_picture(WaylandDesktop& desktop);

// Whether the desktop's "Screen Share" dialog is up.
bool dialog_open(WaylandDesktop& desktop);
// Answers the desktop's "Screen Share" dialog once it is up: Share, or Cancel.
base::Result<void> answer_dialog(WaylandDesktop& desktop, bool share);
// Answers the dialog of a desktop with a second monitor with Share, the first monitor chosen.
base::Result<void> share_first_monitor(WaylandDesktop& desktop);

// A key pressed and let go (an X keysym), and the pointer moved to a place in the monitor's
// points, as a person would.
base::Result<void> press_key(WaylandDesktop& desktop, uint32_t keysym);
// A window as GNOME Shell tells its screen-sharing backend of it: the app it counts it to, and its
// title if it has one.
struct ShellWindow {
    std::string app_id;
    std::optional<std::string> title;
};
base::Result<std::vector<ShellWindow>> shell_windows(WaylandDesktop& desktop);

base::Result<void> move_pointer(WaylandDesktop& desktop, double x, double y);
// The left button pressed or let go where the pointer is.
base::Result<void> press_button(WaylandDesktop& desktop, bool down);

// The recording process of the tests recording the desktop's display in `folder`, the desktop's
// dialog answered with Share; answered once it has said "started" at the first frame.
base::Result<base::process::Child> start_recording_process(WaylandDesktop& desktop, const std::filesystem::path& folder);

// The environment a client of the desktop runs in (its session bus, its Wayland display).
std::vector<std::pair<std::string, std::optional<std::string>>> client_environment(const WaylandDesktop& desktop);

// The desktop ends the screen sharing by itself, as when the person stops it there: GNOME's
// portal backend goes, and mutter ends the casts it had started.
base::Result<void> end_sharing(WaylandDesktop& desktop);
// How many screen casts mutter runs now.
base::Result<size_t> screen_casts(WaylandDesktop& desktop);

// The mean colour of each of `columns` equal columns of a movie's frame at `at` seconds; none
// when ffmpeg can't read it. The halves' client is plain red and blue, so no text falls there.
std::vector<std::array<int, 3>> columns_at(const std::filesystem::path& movie, double at, int columns);

// A rectangle of a frame, in its pixels.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Box&) const = default;
};
// The smallest box holding every pixel of a movie's `width` pixels wide frame at `at` seconds
// that `match` holds for, and the edge beside it that the encoder blended with its neighbour;
// none when none does or ffmpeg can't read it.
std::optional<Box> box_of(const std::filesystem::path& movie, double at, int width,
                          bool (*match)(const std::array<int, 3>&));
// The mean colour of a movie's frame at `at` seconds over `box`; none when ffmpeg can't read it.
std::optional<std::array<int, 3>> mean_in(const std::filesystem::path& movie, double at, Box box);

bool reddish(const std::array<int, 3>& c);
bool bluish(const std::array<int, 3>& c);

}  // namespace quillora_capture::testing
