#pragma once
// The runtime in real windows: each window is a WebKitGTK webview whose page applies the
// runtime's patches and posts its events back. Everything here runs on the thread that called
// init(), which becomes the window event loop thread; GTK's headers stay in the .cpp files.
#include "base/process.h"
#include "base/result.h"
#include "ui/node.h"
#include "ui/runtime.h"
#include "ui/window.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui::host {

// What a file input accepts, as the webview reports it.
struct FileChoice {
    std::vector<std::string> mime_types;  // empty: anything
    bool multiple = false;
    std::string title;  // what is being chosen: the file input's title, else "Choose a file"
};
// Answers the chosen absolute paths, or none when the person cancelled.
using ChooseFiles = std::function<std::optional<std::vector<std::string>>(const FileChoice&)>;

// A window opened at run time over the main one (the area picker).
struct SecondWindow {
    std::string title;
    double x = 0, y = 0;            // inner position in global points
    double width = 400, height = 300;  // inner size in points
    bool resizable = false;
    bool decorated = false;
    bool transparent = true;        // the page's transparent background shows what lies below
    bool always_on_top = true;
    // Full screen on the monitor at x, y, for a window system that never tells a window where it
    // stands (Wayland): the window's points are the monitor's. GNOME's compositor shows a
    // see-through full-screen window black, so such a window is opaque.
    bool cover_monitor = false;
    // Escape closes the window whatever its page is doing, even before the page is up.
    bool escape_closes = false;
};

// Hands an http or https address to the person's browser.
using OpenAddress = std::function<void(const std::string& address)>;

struct Options {
    ChooseFiles choose_files;  // empty: the system's file dialog
    // The page has a script bridge to the program, so it never leaves "quillora://app/": other
    // navigations and new windows are refused, and their http(s) address goes here.
    OpenAddress open_address;  // empty: refused addresses go nowhere
};

struct Monitor {
    std::string name;
    double scale = 1;               // pixels per point
    int width = 0, height = 0;      // in pixels
    double x = 0, y = 0;            // top-left corner in global points
    bool primary = false;
};

struct Point {
    double x = 0, y = 0;
};

struct Window;

// Whether what the pages' media play can be heard. Missing where PulseAudio's default sink is its
// fallback "auto_null", which it makes on a computer without a sound card: a sink that plays
// nowhere and whose clock holds a video's start by as long as the video stood loaded.
enum class SoundOutput { Present, Missing };

// What a component may do with the window it is rendered in; provided to every window's root,
// read with use_context<ui::host::WindowCalls>().
struct WindowCalls {
    std::function<void()> close;  // hides or destroys the window, as its close button would
    std::function<void()> focus;
    std::function<void()> show;
    std::function<void()> unminimise;
    std::function<void(const std::string&)> set_title;
    std::function<bool()> visible;
    std::function<bool()> minimised;
    std::function<std::optional<Point>()> inner_position;  // in pixels
    std::function<Point()> inner_size;                      // in points
    std::function<double()> scale_factor;
    // Whether the page's media reach a sound output; without one they play without sound.
    std::function<SoundOutput()> sound_output;
    // Calls the function, on the UI thread, whenever the window's sound output changes (an output
    // came, went or became the default); it replaces the one given before.
    std::function<void(std::function<void(SoundOutput)>)> on_sound_output;
    // Calls the function, on the UI thread, when the window's page process ends other than by the
    // program's own hand (it crashed, or was killed); it replaces the one given before. The
    // window stays, showing nothing, until it is closed.
    std::function<void(std::function<void(std::string)>)> on_page_ended;
};

// Connects to the display. Fails when there is none. Where no GPU render node can be opened,
// and the person has set neither WEBKIT_DISABLE_DMABUF_RENDERER nor
// WEBKIT_DMABUF_RENDERER_FORCE_SHM, sets the second before WebKit starts, and the main window's
// page is drawn without compositing (see-through windows still are composited).
base::Result<void> init();

// The sound server as the windows follow it, handed in by whoever knows it: the host has no
// client of its own. Without one, the pages' media are taken to be heard.
struct SoundServer {
    std::function<bool()> output_missing;  // may wait on the server a moment: never asked on the UI thread
    // The server's events, one a line, from a child streaming them; none where they can't be followed.
    std::function<std::optional<base::process::Child>()> events;
    std::function<bool(std::string_view)> about_outputs;  // whether an event may change the default output
};
// Before the first window opens.
void use_sound_server(SoundServer server);
// The default output as the server given answers now: Present unless it says it plays nowhere.
SoundOutput sound_output();

// Whether `dri` (the kernel's "/dev/dri") holds a GPU render node ("renderD…") this process may
// open for reading and writing.
bool render_node_usable(const std::filesystem::path& dri = "/dev/dri");

// The main window with `settings`, showing `root`. It is shown at once.
base::Result<std::shared_ptr<Window>> open(const WindowSettings& settings, Node root, Options options = {});
// Another window showing `root`, with a runtime of its own; closing it destroys it.
base::Result<std::shared_ptr<Window>> open_second(const SecondWindow& settings, Node root, Options options = {});

// Runs the event loop until quit().
void run();
void quit();
// Ends the page process of every open window (and of the page kept ready for the next), whatever
// it is waiting on, so none outlives the program: called as it ends. A window closed for good
// ends its own.
void end_pages();
// Runs the event loop until `done` answers true or `limit` passes; answers `done()`.
bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

void show(Window& w);
void hide(Window& w);
void focus(Window& w);
void set_title(Window& w, const std::string& title);
std::string title(const Window& w);
// As the window's close button: hides a window that hides on close, destroys the others.
void close(Window& w);
bool visible(const Window& w);
bool closed(const Window& w);
bool minimised(const Window& w);
void minimise(Window& w);
void unminimise(Window& w);
std::optional<Point> inner_position(const Window& w);  // in pixels
Point inner_size(const Window& w);                      // in points
double scale_factor(const Window& w);
bool decorated(const Window& w);
bool resizable(const Window& w);
bool transparent(const Window& w);  // has the screen's visual with an alpha channel
bool always_on_top(const Window& w);
// True once the page script runs and has taken every patch sent so far.
bool page_ready(const Window& w);
Runtime& runtime(Window& w);

std::vector<Monitor> monitors();

// What a drop of files from the desktop does, given the drop's text/uri-list: the page gets a
// drop event with the local files' paths at the element under the point (inside the window, in
// page pixels). Remote addresses are left out.
void drop_uris(Window& w, Point at, const std::string& uri_list);

}  // namespace ui::host
