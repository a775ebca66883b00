// The area picker on GNOME Shell, whose top bar keeps the windows it places off the monitor's
// origin: an area dragged with the pointer exactly over a window records exactly that window,
// wherever the desktop's top bar and dock stand. The
// open picker lets the desktop show through, dimmed; while a rectangle is dragged, the desktop shows
// clear inside it and dimmed once around it, whatever rectangles came before. Opened from a main
// window time after time, each picker is drawn and closes with Escape, the screen's picture it
// shows is in no file of the temporary folder, and the main window goes on answering while the
// desktop's dialog asks which screen to show.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/process.h"
#include "base/testing/temp_folder.h"
#include "capture/desktop.h"
#include "capture/recorder.h"
#include "capture/testing/wayland_desktop.h"

namespace {

namespace fs = std::filesystem;
namespace wayland = quillora_capture::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using quillora_capture::Area;
using quillora_capture::Options;
using quillora_capture::Recorder;
using quillora_capture::Take;

std::string rgb(const std::optional<std::array<int, 3>>& c) {
    if (!c) return "unread";
    return std::to_string((*c)[0]) + "," + std::to_string((*c)[1]) + "," + std::to_string((*c)[2]);
}

// The recorder's next event that ends or starts a take, within `limit`: "Started", the take, or
// what came instead.
struct Outcome {
    std::string told = "no event";
    std::optional<Take> take;
};
Outcome next_outcome(const Recorder& r, std::chrono::seconds limit) {
    namespace event = quillora_capture::event;
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (auto e = r.try_event()) {
            if (std::holds_alternative<event::Started>(*e)) return {"Started", {}};
            if (auto* f = std::get_if<event::Finished>(&*e)) return {"Finished", f->take};
            if (auto* f = std::get_if<event::Failed>(&*e)) return {"Failed: " + f->text, {}};
            if (std::holds_alternative<event::StoppedBeforeStart>(*e)) return {"StoppedBeforeStart", {}};
            continue;
        }
        std::this_thread::sleep_for(20ms);
    }
    return {};
}

// One take of `seconds`, the desktop's dialog answered with Share where it comes.
std::optional<Take> record(Recorder& r, wayland::WaylandDesktop& d, const fs::path& folder, Options o, bool dialog,
                           std::chrono::milliseconds seconds) {
    fs::create_directories(folder);
    o.microphone = false;
    o.fps = 30;
    r.start(folder, o);
    if (dialog) {
        auto shared = wayland::answer_dialog(d, true);
        if (!shared) ADD_FAILURE() << shared.error().text;
    }
    auto started = next_outcome(r, 30s);
    if (started.told != "Started") {
        ADD_FAILURE() << "the take didn't start: " << started.told;
        return std::nullopt;
    }
    std::this_thread::sleep_for(seconds);
    r.stop();
    auto finished = next_outcome(r, 60s);
    if (!finished.take) ADD_FAILURE() << "the take ended with " << finished.told;
    return finished.take;
}

// A line the child printed, within `limit`; empty when none came.
std::string line_of(base::process::Child& child, std::string& pending, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (pending.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{base::process::output_descriptor(child), POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return {};
        char buffer[512];
        auto n = base::process::read(child, buffer);
        if (!n || *n == 0) return {};
        pending.append(buffer, *n);
    }
    const auto at = pending.find('\n');
    std::string line = pending.substr(0, at);
    pending.erase(0, at + 1);
    return line;
}

// The window's own colours, each channel full or none; nothing else on GNOME Shell's monitor is.
bool plain_red(const std::array<int, 3>& c) { return c[0] > 180 && c[1] < 70 && c[2] < 70; }
bool plain_blue(const std::array<int, 3>& c) { return c[0] < 70 && c[1] < 70 && c[2] > 180; }
bool plain_green(const std::array<int, 3>& c) { return c[0] < 70 && c[1] > 180 && c[2] < 70; }
bool plain_yellow(const std::array<int, 3>& c) { return c[0] > 180 && c[1] > 180 && c[2] < 70; }

// Whether mutter runs no screen cast within `limit`.
bool no_screen_cast_within(wayland::WaylandDesktop& d, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        auto casts = wayland::screen_casts(d);
        if (!casts) {
            ADD_FAILURE() << casts.error().text;
            return false;
        }
        if (*casts == 0) return true;
        if (Clock::now() > deadline) {
            ADD_FAILURE() << *casts << " screen casts still run";
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
}

// The picker alone as a child on the desktop, once it says its page is up.
struct OpenPicker {
    base::process::Child child;
    std::string pending;
};
// The desktop's token for the monitor, so the picker's still of it asks nothing.
std::optional<OpenPicker> open_picker(wayland::WaylandDesktop& d, const std::string& token) {
    base::process::Command c;
    c.argv = {AREA_PICKER_PROGRAM, token};
    // WebKit's renderer as the program chooses it, without a GPU on this machine and many others.
    c.env = wayland::client_environment(d);
    c.env.push_back({"WEBKIT_DISABLE_DMABUF_RENDERER", std::nullopt});
    c.env.push_back({"WEBKIT_DMABUF_RENDERER_FORCE_SHM", std::nullopt});
    c.output = base::process::Out::Stream;
    c.error = base::process::Out::Inherit;
    c.timeout = 4min;
    auto picker = base::process::spawn(c);
    if (!picker) {
        ADD_FAILURE() << picker.error().text;
        return std::nullopt;
    }
    OpenPicker p{std::move(*picker), {}};
    const std::string ready = line_of(p.child, p.pending, 90s);
    if (ready != "ready") {
        ADD_FAILURE() << "the picker said \"" << ready << "\"";
        return std::nullopt;
    }
    return p;
}

// A frame of a take kept as a picture for a person to look at, where the window tests keep theirs.
void keep_frame(const fs::path& movie, double at, const std::string& name) {
    const fs::path png = fs::temp_directory_path() / name;
    base::process::Command c;
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-ss", std::to_string(at), "-i", movie.string(), "-frames:v", "1",
              png.string()};
    c.timeout = 60s;
    auto done = base::process::run(c);
    EXPECT_TRUE(done && done->ok()) << "the frame wasn't kept as " << png;
    std::printf("screenshot: %s\n", png.c_str());
}

// Each channel of `seen` is `share` of the same channel of `bare`, give or take what the encoder
// blends in.
bool scaled(const std::optional<std::array<int, 3>>& seen, const std::optional<std::array<int, 3>>& bare, double share) {
    if (!seen || !bare) return false;
    for (int i = 0; i < 3; ++i)
        if (std::abs((*seen)[i] - share * (*bare)[i]) > 14) return false;
    return true;
}

// A GNOME Shell desktop showing the window of quarters, recorded once as it is through the
// dialog: the options then record the monitor again by the token, and `left`, `top` are where the
// window stands on it.
struct BareQuarters {
    static constexpr int width = 640, height = 480;
    test_support::TempFolder folders;
    std::optional<wayland::WaylandDesktop> desktop;
    std::optional<Recorder> r;
    Options o;
    fs::path bare;
    int left = 0, top = 0;
};
bool show_bare_quarters(BareQuarters& q) {
    quillora_capture::desktop::tell(quillora_capture::desktop::Kind::Wayland);
    auto desktop = wayland::start_wayland_desktop(q.folders.path / "run", {.gnome_shell = true});
    if (!desktop) {
        ADD_FAILURE() << desktop.error().text;
        return false;
    }
    q.desktop = std::move(*desktop);
    if (!wayland::show_quarters(*q.desktop, q.width, q.height)) {
        ADD_FAILURE() << "the window of quarters didn't show";
        return false;
    }
    q.r.emplace(Recorder::spawn());
    q.o.source = quillora_capture::source::UnderPointer{};
    q.bare = q.folders.path / "bare";
    const auto monitor = record(*q.r, *q.desktop, q.bare, q.o, true, 1500ms);
    if (!monitor || !monitor->share_token) {
        ADD_FAILURE() << "the desktop's first take gave no token";
        return false;
    }
    q.o.restore_token = monitor->share_token->token;
    const auto red = wayland::box_of(q.bare / "screen.mov", 1.0, 1920, plain_red);
    if (!red) {
        ADD_FAILURE() << "the window is not on the monitor";
        return false;
    }
    q.left = red->x;
    q.top = red->y;
    return true;
}

// The window of quarters on GNOME Shell, its panels placed by `layout` (a script for its Eval;
// none: as they stand), picked exactly over with the pointer and recorded.
void pick_exactly_over_a_window(const std::optional<std::string>& layout) {
    quillora_capture::desktop::tell(quillora_capture::desktop::Kind::Wayland);
    test_support::TempFolder folders;
    auto desktop = wayland::start_wayland_desktop(folders.path / "run", {.gnome_shell = true, .shell_eval = layout.has_value()});
    ASSERT_TRUE(desktop) << desktop.error().text;
    constexpr int width = 640, height = 480;
    ASSERT_TRUE(wayland::show_quarters(*desktop, width, height));
    if (layout) {
        auto moved = wayland::shell_eval(*desktop, *layout);
        ASSERT_TRUE(moved) << moved.error().text;
        std::this_thread::sleep_for(1s);
    }

    // Where GNOME Shell placed the window, as the whole monitor shows it.
    auto r = Recorder::spawn();
    const fs::path whole = folders.path / "whole";
    Options o;
    o.source = quillora_capture::source::UnderPointer{};
    const auto monitor = record(r, *desktop, whole, o, true, 1500ms);
    ASSERT_TRUE(monitor);
    // Found by its plain colours alone: GNOME Shell's indicators are orange, and its desktop blue
    // but not plainly so.
    const auto red = wayland::box_of(whole / "screen.mov", 1.0, 1920, plain_red);
    const auto yellow = wayland::box_of(whole / "screen.mov", 1.0, 1920, plain_yellow);
    ASSERT_TRUE(red && yellow) << "the window is on the monitor";
    const wayland::Box window{red->x, red->y, yellow->x + yellow->width - red->x, yellow->y + yellow->height - red->y};
    ASSERT_EQ(window.width, width);
    ASSERT_EQ(window.height, height);
    if (!layout) {
        EXPECT_GE(window.y, 32) << "below GNOME Shell's top bar, away from the monitor's origin";
    }

    // The person opens the picker and drags from the window's top-left corner to its bottom-right.
    ASSERT_TRUE(monitor->share_token);
    base::process::Command c;
    c.argv = {AREA_PICKER_PROGRAM, monitor->share_token->token};
    c.env = wayland::client_environment(*desktop);
    c.env.push_back({"WEBKIT_DISABLE_DMABUF_RENDERER", "1"});
    c.output = base::process::Out::Stream;
    c.error = base::process::Out::Inherit;
    c.timeout = 3min;
    auto picker = base::process::spawn(c);
    ASSERT_TRUE(picker) << picker.error().text;
    std::string pending;
    ASSERT_EQ(line_of(*picker, pending, 90s), "ready");
    ASSERT_TRUE(wayland::move_pointer(*desktop, window.x, window.y));
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(wayland::press_button(*desktop, true));
    for (int step = 1; step <= 10; ++step) {
        std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(wayland::move_pointer(*desktop, window.x + width * step / 10, window.y + height * step / 10));
    }
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(wayland::press_button(*desktop, false));
    const std::string answer = line_of(*picker, pending, 30s);
    Area picked;
    ASSERT_EQ(std::sscanf(answer.c_str(), "area %lf %lf %lf %lf", &picked.x, &picked.y, &picked.width, &picked.height), 4)
        << "the picker answered \"" << answer << "\"";
    auto text = [](const Area& a) {
        return std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(a.width) + "x" + std::to_string(a.height);
    };
    EXPECT_EQ(text(picked), text(Area{double(window.x), double(window.y), double(width), double(height)}))
        << "the area the picker answered, against the window's place on the monitor";
    (void)base::process::wait(*picker);

    // The area's take holds the window's pixels up to each of its edges, and nothing beside it.
    const fs::path area = folders.path / "area";
    o.source = picked;
    if (monitor->share_token) o.restore_token = monitor->share_token->token;
    const auto taken = record(r, *desktop, area, o, false, 1500ms);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->width, unsigned(width));
    EXPECT_EQ(taken->height, unsigned(height));
    // Strips two pixels thick along each edge, kept clear of the quarters' own borders.
    struct Strip {
        const char* edge;
        wayland::Box box;
        bool (*colour)(const std::array<int, 3>&);
    } strips[] = {
        {"top, left", {8, 0, width / 2 - 16, 2}, plain_red},
        {"top, right", {width / 2 + 8, 0, width / 2 - 16, 2}, plain_blue},
        {"bottom, left", {8, height - 2, width / 2 - 16, 2}, plain_green},
        {"bottom, right", {width / 2 + 8, height - 2, width / 2 - 16, 2}, plain_yellow},
        {"left, top", {0, 8, 2, height / 2 - 16}, plain_red},
        {"left, bottom", {0, height / 2 + 8, 2, height / 2 - 16}, plain_green},
        {"right, top", {width - 2, 8, 2, height / 2 - 16}, plain_blue},
        {"right, bottom", {width - 2, height / 2 + 8, 2, height / 2 - 16}, plain_yellow},
    };
    for (const auto& s : strips) {
        const auto mean = wayland::mean_in(area / "screen.mov", 1.0, s.box);
        EXPECT_TRUE(mean && s.colour(*mean)) << s.edge << ": " << rgb(mean);
    }
    // The desktop's sharing ended with the take.
    EXPECT_TRUE(no_screen_cast_within(*desktop, 5s));
}

TEST(WaylandGnomeShell, AnAreaPickedExactlyOverAWindowRecordsExactlyThatWindow) { pick_exactly_over_a_window(std::nullopt); }

// The room the desktop's panels take lies anywhere: the top bar moved to the monitor's bottom, or
// a dock of 80 pixels standing at its right, taking room as docks do.
TEST(WaylandGnomeShell, AnAreaPickedWithPanelsAnywhereRecordsExactlyThatArea) {
    const struct {
        const char* layout;
        const char* script;
    } layouts[] = {
        {"the top bar at the bottom",
         "const Main = imports.ui.main; const m = Main.layoutManager.primaryMonitor;"
         "const box = Main.layoutManager.panelBox; box.set_position(m.x, m.y + m.height - box.height); true"},
        {"a dock on the right",
         "const Main = imports.ui.main; const St = imports.gi.St; const m = Main.layoutManager.primaryMonitor;"
         "const dock = new St.Widget({style: 'background-color: rgb(40, 40, 40);', reactive: true});"
         "dock.set_position(m.x + m.width - 80, m.y); dock.set_size(80, m.height);"
         "Main.layoutManager.addChrome(dock, {affectsStruts: true}); true"},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.layout);
        pick_exactly_over_a_window(std::string(l.script));
    }
}

TEST(WaylandGnomeShell, TheOpenPickerShowsTheDesktopDimmed) {
    BareQuarters q;
    ASSERT_TRUE(show_bare_quarters(q));
    const auto& folders = q.folders;
    auto& desktop = q.desktop;
    auto& r = *q.r;
    const Options& o = q.o;
    const fs::path& bare = q.bare;
    const int left = q.left, top = q.top;
    constexpr int width = BareQuarters::width, height = BareQuarters::height;
    // Places clear of the picker's hint (in the monitor's middle, two fifths down) and of any text:
    // the window's green and yellow quarters, and the desktop's own background below them.
    struct Place {
        const char* what;
        wayland::Box box;
    };
    const Place places[] = {
        {"the window's green quarter", {left + 40, top + height / 2 + 40, width / 2 - 80, height / 2 - 80}},
        {"the window's yellow quarter", {left + width / 2 + 40, top + height / 2 + 40, width / 2 - 80, height / 2 - 80}},
        {"the desktop's background", {200, 900, 300, 100}},
    };
    std::vector<std::optional<std::array<int, 3>>> colours;
    for (const auto& p : places) colours.push_back(wayland::mean_in(bare / "screen.mov", 1.0, p.box));

    // Open, before any drag: the whole monitor dimmed by three tenths, nothing hidden.
    auto picker = open_picker(*desktop, *o.restore_token);
    ASSERT_TRUE(picker);
    const fs::path open = folders.path / "open";
    ASSERT_TRUE(record(r, *desktop, open, o, false, 1500ms));
    keep_frame(open / "screen.mov", 1.0, "quillora-picker-open.png");
    for (size_t i = 0; i < std::size(places); ++i) {
        const auto seen = wayland::mean_in(open / "screen.mov", 1.0, places[i].box);
        EXPECT_TRUE(scaled(seen, colours[i], 0.7)) << places[i].what << ": " << rgb(seen) << " through the picker, "
                                                   << rgb(colours[i]) << " bare";
    }
    // Escape closes it, as ever.
    ASSERT_TRUE(wayland::press_key(*desktop, 0xff1b));
    EXPECT_EQ(line_of(picker->child, picker->pending, 30s), "none");
    (void)base::process::wait(picker->child);
}

TEST(WaylandGnomeShell, WhileDraggingOnlyTheSelectionShowsTheDesktopClear) {
    BareQuarters q;
    ASSERT_TRUE(show_bare_quarters(q));
    const auto& folders = q.folders;
    auto& desktop = q.desktop;
    auto& r = *q.r;
    const Options& o = q.o;
    const fs::path& bare = q.bare;
    const int left = q.left, top = q.top;
    constexpr int width = BareQuarters::width, height = BareQuarters::height;

    // The drag starts in the green quarter, reaches across the yellow one, and comes back to end
    // inside the green one: the yellow quarter was selected a moment ago and no longer is.
    const int from_x = left + 20, from_y = top + height / 2 + 20;
    const int far_x = left + width - 20, to_x = left + width / 2 - 20, to_y = top + height - 20;
    // Places clear of the selection's outline and of its size, which stands below its bottom
    // right corner: inside the selection, in the quarter it left, and the desktop's background.
    struct Place {
        const char* what;
        wayland::Box box;
        double share;  // of the bare colour seen through the picker
    };
    const Place places[] = {
        {"the selected part of the green quarter", {from_x + 40, from_y + 40, to_x - from_x - 80, to_y - from_y - 80}, 1.0},
        {"the yellow quarter, selected before", {left + width / 2 + 40, top + height / 2 + 40, width / 2 - 80, height / 2 - 80}, 0.7},
        {"the desktop's background", {200, 900, 300, 100}, 0.7},
    };
    constexpr size_t left_behind = 1;  // the yellow quarter
    std::vector<std::optional<std::array<int, 3>>> colours;
    for (const auto& p : places) colours.push_back(wayland::mean_in(bare / "screen.mov", 1.0, p.box));

    auto picker = open_picker(*desktop, *o.restore_token);
    ASSERT_TRUE(picker);
    ASSERT_TRUE(wayland::move_pointer(*desktop, from_x, from_y));
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(wayland::press_button(*desktop, true));
    for (int step = 1; step <= 10; ++step) {
        std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(wayland::move_pointer(*desktop, from_x + (far_x - from_x) * step / 10, from_y + (to_y - from_y) * step / 10));
    }
    for (int step = 1; step <= 10; ++step) {
        std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(wayland::move_pointer(*desktop, far_x + (to_x - far_x) * step / 10, to_y));
    }

    // The button still held: the desktop as the person sees it now. A busy machine's picker may
    // still be catching up with the pointer, the yellow quarter inside its selection as it was a
    // moment ago: looked at again until it has left it, for as long as a slow machine may need.
    std::vector<std::optional<std::array<int, 3>>> seen(std::size(places));
    const auto deadline = Clock::now() + 60s;
    for (int look = 0;; ++look) {
        const fs::path dragging = folders.path / ("dragging" + std::to_string(look));
        ASSERT_TRUE(record(r, *desktop, dragging, o, false, 1500ms));
        for (size_t i = 0; i < std::size(places); ++i) seen[i] = wayland::mean_in(dragging / "screen.mov", 1.0, places[i].box);
        if (!scaled(seen[left_behind], colours[left_behind], 1.0) || Clock::now() > deadline) {
            keep_frame(dragging / "screen.mov", 1.0, "quillora-picker-dragging.png");
            break;
        }
    }
    for (size_t i = 0; i < std::size(places); ++i) {
        EXPECT_TRUE(scaled(seen[i], colours[i], places[i].share))
            << places[i].what << ": " << rgb(seen[i]) << " through the picker, " << rgb(colours[i]) << " bare, "
            << places[i].share << " of it expected";
    }

    // Let go, the picker answers the rectangle.
    ASSERT_TRUE(wayland::press_button(*desktop, false));
    const std::string answer = line_of(picker->child, picker->pending, 30s);
    EXPECT_EQ(answer.rfind("area ", 0), 0u) << "the picker answered \"" << answer << "\"";
    (void)base::process::wait(picker->child);
}

}  // namespace

namespace {

// The picker program with a main window, opening the picker `count` times from it.
std::optional<OpenPicker> start_with_window(wayland::WaylandDesktop& d, const std::string& token, int count) {
    base::process::Command c;
    c.argv = {AREA_PICKER_PROGRAM, "--window", token, std::to_string(count)};
    c.env = wayland::client_environment(d);
    c.env.push_back({"WEBKIT_DISABLE_DMABUF_RENDERER", std::nullopt});
    c.env.push_back({"WEBKIT_DMABUF_RENDERER_FORCE_SHM", std::nullopt});
    c.output = base::process::Out::Stream;
    c.error = base::process::Out::Inherit;
    c.timeout = 6min;
    auto program = base::process::spawn(c);
    if (!program) {
        ADD_FAILURE() << program.error().text;
        return std::nullopt;
    }
    return OpenPicker{std::move(*program), {}};
}

// The next line that isn't the main window's size.
std::string next_said(OpenPicker& p, std::chrono::seconds limit) {
    for (;;) {
        std::string line = line_of(p.child, p.pending, limit);
        if (!line.starts_with("window ")) return line;
    }
}

// The files under the temporary folder a process holds open, deleted or not, beside the output it
// was given.
std::vector<std::string> temporary_files_held(pid_t pid) {
    std::vector<std::string> held;
    std::error_code ec;
    const std::string temporary = fs::temp_directory_path().string();
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        if (std::atoi(entry.path().filename().c_str()) <= 2) continue;
        const auto target = fs::read_symlink(entry.path(), ec);
        if (!ec && target.string().starts_with(temporary + "/")) held.push_back(target.string());
    }
    return held;
}

}  // namespace

// Record in Area mode five times over from one main window, as a person would: each picker is
// drawn (the desktop dimmed under it), answers Escape, and holds the screen's picture in no file
// of the temporary folder. The first picker of a run once came up grey and dead, its page's
// process crashed, and every other one after it.
TEST(WaylandGnomeShell, APickerOpenedTimeAfterTimeIsDrawnAndClosesEachTime) {
    BareQuarters q;
    ASSERT_TRUE(show_bare_quarters(q));
    auto& r = *q.r;
    const wayland::Box background{200, 900, 300, 100};
    const auto bare = wayland::mean_in(q.bare / "screen.mov", 1.0, background);
    constexpr int times = 5;
    auto program = start_with_window(*q.desktop, *q.o.restore_token, times);
    ASSERT_TRUE(program);
    int drawn = 0, closed = 0;
    for (int i = 0; i < times; ++i) {
        SCOPED_TRACE("opening " + std::to_string(i + 1));
        ASSERT_EQ(next_said(*program, 60s), "asking");
        const std::string ready = next_said(*program, 60s);
        ASSERT_EQ(ready, "ready") << "the picker's page never came up";
        EXPECT_EQ(temporary_files_held(program->child.pid), std::vector<std::string>{})
            << "the screen's picture held in a file others may read";
        const fs::path open = q.folders.path / ("open" + std::to_string(i));
        ASSERT_TRUE(record(r, *q.desktop, open, q.o, false, 1500ms));
        const auto seen = wayland::mean_in(open / "screen.mov", 1.0, background);
        if (scaled(seen, bare, 0.7)) ++drawn;
        else ADD_FAILURE() << "the picker isn't drawn: " << rgb(seen) << " where the bare desktop is " << rgb(bare);
        if (i == 0) keep_frame(open / "screen.mov", 1.0, "quillora-picker-again.png");
        ASSERT_TRUE(wayland::press_key(*q.desktop, 0xff1b));
        const std::string answer = next_said(*program, 30s);
        EXPECT_EQ(answer, "none");
        if (answer == "none") ++closed;
    }
    std::printf("pickers drawn: %d of %d, closed with Escape: %d\n", drawn, times, closed);
    EXPECT_TRUE(base::process::wait(program->child));
}

// While the desktop's dialog asks which screen to show for the picker's still, the main window
// still takes a new size from the desktop: the asking is not done on the window's thread.
TEST(WaylandGnomeShell, TheMainWindowAnswersWhileTheDesktopsDialogAsks) {
    quillora_capture::desktop::tell(quillora_capture::desktop::Kind::Wayland);
    test_support::TempFolder folders;
    auto desktop = wayland::start_wayland_desktop(folders.path / "run", {.gnome_shell = true, .shell_eval = true});
    ASSERT_TRUE(desktop) << desktop.error().text;
    auto program = start_with_window(*desktop, "-", 1);
    ASSERT_TRUE(program);
    const std::string first = line_of(program->child, program->pending, 60s);
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(first.c_str(), "window %d %d", &width, &height), 2) << "the program said \"" << first << "\"";
    ASSERT_EQ(next_said(*program, 30s), "asking");
    const auto deadline = Clock::now() + 60s;
    while (!wayland::dialog_open(*desktop) && Clock::now() < deadline) std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(wayland::dialog_open(*desktop)) << "the desktop's dialog never came up";
    // The desktop gives the window a new size, as a person's drag of its edge would.
    const int wanted = width + 200;
    const auto asked = Clock::now();
    auto resized = wayland::shell_eval(
        *desktop, "const w = global.get_window_actors().map(a => a.meta_window).find(w => w.get_title() === 'Main window');"
                  "w.move_resize_frame(true, 100, 100, " + std::to_string(wanted + 100) + ", " + std::to_string(height + 150) + "); true");
    ASSERT_TRUE(resized) << resized.error().text;
    std::string line;
    int now_width = width, now_height = 0;
    while (now_width == width) {
        line = line_of(program->child, program->pending, 10s);
        if (line.empty() || std::sscanf(line.c_str(), "window %d %d", &now_width, &now_height) != 2) break;
    }
    const auto took = std::chrono::duration<double>(Clock::now() - asked).count();
    EXPECT_NE(now_width, width) << "the window took no new size while the dialog asked; it said \"" << line << "\"";
    EXPECT_TRUE(wayland::dialog_open(*desktop)) << "the dialog was still asking";
    if (now_width != width) std::printf("the main window took its new size %.3f s after the desktop gave it\n", took);
    // Shared, the picker opens, and Escape closes it.
    auto shared = wayland::answer_dialog(*desktop, true);
    ASSERT_TRUE(shared) << shared.error().text;
    ASSERT_EQ(next_said(*program, 60s), "ready");
    ASSERT_TRUE(wayland::press_key(*desktop, 0xff1b));
    EXPECT_EQ(next_said(*program, 30s), "none");
    EXPECT_TRUE(base::process::wait(program->child));
}

namespace {

// The page processes WebKit started for `program`, oldest first.
std::vector<pid_t> page_processes(pid_t program) {
    struct Seen {
        pid_t pid, parent;
        unsigned long long started;
        std::string name;
    };
    std::vector<Seen> all;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const pid_t pid = std::atoi(entry.path().filename().c_str());
        if (pid <= 0) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), {});
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        Seen s{pid, 0, 0, stat.substr(open + 1, close - open - 1)};
        // After the name: state, parent, then 18 more fields to the start time.
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        rest >> field >> s.parent;
        for (int i = 0; i < 18 && rest >> field;) ++i;
        rest >> s.started;
        all.push_back(s);
    }
    auto descends = [&](pid_t pid) {
        for (int depth = 0; depth < 8 && pid > 1; ++depth) {
            auto it = std::find_if(all.begin(), all.end(), [&](const Seen& s) { return s.pid == pid; });
            if (it == all.end()) return false;
            if (it->parent == program) return true;
            pid = it->parent;
        }
        return false;
    };
    std::vector<Seen> pages;
    for (const auto& s : all)
        if (s.name.starts_with("WebKitWebProces") && descends(s.pid)) pages.push_back(s);
    std::sort(pages.begin(), pages.end(), [](const Seen& a, const Seen& b) { return a.started < b.started; });
    std::vector<pid_t> pids;
    for (const auto& s : pages) pids.push_back(s.pid);
    return pids;
}

}  // namespace

// A picker whose page's process is killed closes at once and says why in words; the next Record
// opens a picker again, and the main window is never touched.
TEST(WaylandGnomeShell, APickerWhosePageIsKilledClosesSayingWhy) {
    quillora_capture::desktop::tell(quillora_capture::desktop::Kind::Wayland);
    test_support::TempFolder folders;
    auto desktop = wayland::start_wayland_desktop(folders.path / "run", {.gnome_shell = true});
    ASSERT_TRUE(desktop) << desktop.error().text;
    auto program = start_with_window(*desktop, "-", 2);
    ASSERT_TRUE(program);
    ASSERT_EQ(next_said(*program, 60s), "asking");
    auto shared = wayland::answer_dialog(*desktop, true);
    ASSERT_TRUE(shared) << shared.error().text;
    ASSERT_EQ(next_said(*program, 60s), "ready");
    // Every page process but the main window's, the first started: the picker's among them.
    const auto pages = page_processes(program->child.pid);
    ASSERT_GE(pages.size(), 2u) << "the main window's page and the picker's";
    for (size_t i = 1; i < pages.size(); ++i) ::kill(pages[i], SIGKILL);
    EXPECT_EQ(next_said(*program, 30s), "failed: The area picker closed: its page stopped working (it crashed).");
    // Opened again, it works.
    ASSERT_EQ(next_said(*program, 30s), "asking");
    shared = wayland::answer_dialog(*desktop, true);
    ASSERT_TRUE(shared) << shared.error().text;
    ASSERT_EQ(next_said(*program, 60s), "ready");
    ASSERT_TRUE(wayland::press_key(*desktop, 0xff1b));
    EXPECT_EQ(next_said(*program, 30s), "none");
    EXPECT_TRUE(base::process::wait(program->child));
}
