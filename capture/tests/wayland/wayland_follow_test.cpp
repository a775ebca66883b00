// A take that follows what it records on a real headless GNOME Shell desktop: a window's take
// shows the window whole at each moment as it is maximised, given its size back and made smaller;
// a Screen take of one monitor logs the pointer off the picture while it is on the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "base/process.h"
#include "base/testing/temp_folder.h"
#include "capture/desktop.h"
#include "capture/recorder.h"
#include "capture/testing/wayland_desktop.h"
#include "capture/tests/wayland/wayland_takes.h"
#include "core/cursor.h"
#include "core/events.h"
#include "core/project.h"
#include "render/scene.h"

namespace quillora_capture::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A take of `source` into the folder `name`, started with the desktop's dialog answered Share
// (the first of two monitors chosen there when told); the folder, or none when it didn't start.
std::optional<fs::path> take_started(Recorder& r, Desktop& t, const std::string& name, Source source,
                                     bool first_monitor = false) {
    const fs::path folder = t.takes.path / name;
    fs::create_directories(folder);
    Options o;
    o.source = source;
    o.microphone = false;
    o.fps = 30;
    r.start(folder, o);
    if (auto shared = first_monitor ? share_first_monitor(t.desktop) : answer_dialog(t.desktop, true); !shared)
        ADD_FAILURE() << shared.error().text;
    const auto e = next_event(r, 30s);
    if (told(e) == "Started") return folder;
    ADD_FAILURE() << "the take didn't start: " << told(e);
    return std::nullopt;
}

// A movie `width` × `height` at 30 frames a second, each frame halved each way (in rgb24), in
// one pass: frame n shows the moment n / 30 s, where a busy machine's encoder left steps out.
std::vector<std::string> halved_frames(const fs::path& movie, uint32_t width, uint32_t height) {
    base::process::Command c;
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-i", movie.string(), "-vf",
              "fps=30,scale=" + std::to_string(width / 2) + ":" + std::to_string(height / 2) + ":flags=area", "-f", "rawvideo",
              "-pix_fmt", "rgb24", "-"};
    c.timeout = 120s;
    auto done = base::process::run(c);
    std::vector<std::string> frames;
    if (!done || !done->ok()) return frames;
    const size_t size = size_t(width / 2) * (height / 2) * 3;
    for (size_t at = 0; at + size <= done->output.size(); at += size) frames.push_back(done->output.substr(at, size));
    return frames;
}

// What one frame of a window take shows: the boxes of the window's four quarters and of all that
// isn't black, and how many black pixels lie inside the latter.
struct Seen {
    std::array<std::optional<Box>, 4> quarters;  // red, blue (top), green, yellow (bottom)
    std::array<int, 4> counts{};
    std::optional<Box> drawn;                    // all that isn't black
    int black_inside = 0;                        // black pixels within `drawn`
};

void widen(std::optional<Box>& box, int x, int y) {
    if (!box) {
        box = Box{x, y, 1, 1};
        return;
    }
    const int right = std::max(box->x + box->width, x + 1), bottom = std::max(box->y + box->height, y + 1);
    box->x = std::min(box->x, x);
    box->y = std::min(box->y, y);
    box->width = right - box->x;
    box->height = bottom - box->y;
}

bool black(const uint8_t* p) { return std::max({p[0], p[1], p[2]}) < 40; }

Seen seen_in(const std::string& frame, int width, int height) {
    Seen s;
    auto p = [&](int x, int y) { return reinterpret_cast<const uint8_t*>(frame.data()) + (size_t(y) * width + x) * 3; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* c = p(x, y);
            const bool r = c[0] > 170, g = c[1] > 170, b = c[2] > 170, r0 = c[0] < 80, g0 = c[1] < 80, b0 = c[2] < 80;
            const int quarter = r && g0 && b0 ? 0 : r0 && g0 && b ? 1 : r0 && g && b0 ? 2 : r && g && b0 ? 3 : -1;
            if (quarter >= 0) {
                widen(s.quarters[size_t(quarter)], x, y);
                ++s.counts[size_t(quarter)];
            }
            if (!black(c)) widen(s.drawn, x, y);
        }
    if (s.drawn)
        for (int y = s.drawn->y; y < s.drawn->y + s.drawn->height; ++y)
            for (int x = s.drawn->x; x < s.drawn->x + s.drawn->width; ++x)
                if (black(p(x, y))) ++s.black_inside;
    return s;
}

// Why a frame doesn't show the whole window alone: its four quarters in their places, filling
// a box whose sides are the sides of all that is drawn but for the title bar above; nothing
// black inside. Empty when it does.
std::string fault(const Seen& s) {
    static const char* names[] = {"red", "blue", "green", "yellow"};
    for (size_t i = 0; i < 4; ++i)
        if (!s.quarters[i]) return std::string("no ") + names[i] + " quarter";
    const Box &red = *s.quarters[0], &blue = *s.quarters[1], &green = *s.quarters[2], &yellow = *s.quarters[3];
    const Box& all = *s.drawn;
    auto near = [](int a, int b) { return std::abs(a - b) <= 3; };
    auto text = [](const Box& b) {
        return std::to_string(b.x) + "," + std::to_string(b.y) + " " + std::to_string(b.width) + "x" + std::to_string(b.height);
    };
    const std::string boxes = " (red " + text(red) + ", blue " + text(blue) + ", green " + text(green) + ", yellow " +
                              text(yellow) + ", all drawn " + text(all) + ")";
    if (!near(red.x, green.x) || !near(blue.x + blue.width, yellow.x + yellow.width) || !near(red.y, blue.y) ||
        !near(green.y + green.height, yellow.y + yellow.height) || !near(red.x + red.width, blue.x) ||
        !near(red.y + red.height, green.y))
        return "the quarters don't meet as the window's" + boxes;
    if (!near(red.x, all.x) || !near(blue.x + blue.width, all.x + all.width) ||
        !near(green.y + green.height, all.y + all.height) || red.y < all.y)
        return "something is drawn beside the window" + boxes;
    for (size_t i = 0; i < 4; ++i) {
        const Box& q = *s.quarters[i];
        if (s.counts[i] < q.width * q.height * 9 / 10) return std::string("the ") + names[i] + " quarter is broken" + boxes;
    }
    if (s.black_inside > all.width * all.height / 100)
        return std::to_string(s.black_inside) + " black pixels inside the picture" + boxes;
    return {};
}

// A window take stays the size of its first frame; the window maximised, given its size back and
// made smaller shows whole in every frame, made smaller to fit or with a plain black round it:
// never a part of it, and never a picture of an earlier moment beside it.
TEST(WaylandGnomeShell, AWindowTakeShowsTheWholeWindowAsItIsMaximisedAndMadeSmaller) {
    desktop::tell(desktop::Kind::Wayland);
    Desktop t;
    auto started = start_desktop(t, {.gnome_shell = true});
    ASSERT_TRUE(started) << started.error().text;
    const auto frame = show_resizable_quarters(t.desktop, 640, 480);
    ASSERT_TRUE(frame) << frame.error().text;
    ASSERT_TRUE(move_pointer(t.desktop, 1900, 1060));
    auto r = Recorder::spawn();
    const auto folder = take_started(r, t, "window", source::Window{0});
    ASSERT_TRUE(folder);
    const auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(toggle_maximised(t.desktop));
    std::this_thread::sleep_for(1500ms);
    // The pointer where the maximised window's quarters meet: the middle of the monitor's width,
    // and of the room below the top bar and the window's title bar.
    const int title_bar = frame->second - 480;
    ASSERT_TRUE(move_pointer(t.desktop, 960, 32 + title_bar + (1080 - 32 - title_bar) / 2.0));
    const auto pointed = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(toggle_maximised(t.desktop));
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(make_smaller(t.desktop));
    std::this_thread::sleep_for(2s);
    const auto take = stopped_take(r);
    ASSERT_TRUE(take);
    std::printf("the window's frame %dx%d, its take %ux%u of %.2f s\n", frame->first, frame->second, take->width,
                take->height, take->duration);
    EXPECT_NEAR(int(take->width), frame->first, 2) << "the take's width against the window's first";
    EXPECT_NEAR(int(take->height), frame->second, 2) << "the take's height against the window's first";
    const auto frames = halved_frames(*folder / "screen.mov", take->width, take->height);
    ASSERT_GT(frames.size(), size_t(take->duration * 25)) << "the movie's frames";
    const int w = int(take->width / 2), h = int(take->height / 2);
    // The window in each frame: at its first size it fills the take; maximised (wider than the
    // take's shape) it is made smaller to the take's width; made smaller, it stands in black.
    int faulty = 0, fitted = 0, smaller = 0;
    std::string first_fault;
    std::map<std::string, int> faults;  // how many frames of each kind of fault
    for (size_t n = 0; n < frames.size(); ++n) {
        const Seen s = seen_in(frames[n], w, h);
        const std::string why = fault(s);
        if (!why.empty()) {
            if (first_fault.empty()) first_fault = "frame " + std::to_string(n) + ": " + why;
            ++faults[why.substr(0, why.find(" ("))];
            ++faulty;
            continue;
        }
        const Box& all = *s.drawn;
        if (all.width < w * 3 / 4 && all.height < h * 3 / 4) ++smaller;
        else if (all.width >= w - 4 && all.height < h * 9 / 10) ++fitted;
    }
    // The pointer's place in the log goes with the window's picture: where its quarters meet.
    auto log = quillora_core::events::load(*folder / "events.json");
    ASSERT_TRUE(log);
    const double at = std::chrono::duration<double>(pointed - began).count() + 0.75;
    const size_t n = std::min(frames.size() - 1, size_t(at * 30));
    const Seen s = seen_in(frames[n], w, h);
    const auto place = log->cursor_at(at);
    ASSERT_TRUE(place && s.quarters[0]);
    const double meet_x = 2.0 * (s.quarters[0]->x + s.quarters[0]->width), meet_y = 2.0 * (s.quarters[0]->y + s.quarters[0]->height);
    std::printf("at %.2f s the quarters meet at %.0f, %.0f of the take; the log has the pointer at %.1f, %.1f\n", at, meet_x,
                meet_y, place->x * take->width, place->y * take->height);
    EXPECT_NEAR(place->x * take->width, meet_x, 8) << "the pointer's place across the maximised window's picture";
    EXPECT_NEAR(place->y * take->height, meet_y, 8) << "the pointer's place down the maximised window's picture";
    std::printf("%zu frames checked: %d not showing the whole window alone, %d with the maximised window made smaller "
                "to fit, %d with the window smaller than the take\n",
                frames.size(), faulty, fitted, smaller);
    for (const auto& [kind, count] : faults) std::printf("  %d frames: %s\n", count, kind.c_str());
    EXPECT_EQ(faulty, 0) << first_fault;
    EXPECT_GT(fitted, 30) << "frames of the maximised window, made smaller to fit";
    EXPECT_GT(smaller, 20) << "frames of the window made smaller";
}

// A Screen take of the first of two monitors while the pointer spends five seconds on the other:
// the log has it off the picture all that while, as X11's does, and the editor's scene draws no
// cursor then; before and after it is over the picture.
TEST(WaylandGnomeShell, APointerOnAnotherMonitorIsLoggedOffTheScreensPicture) {
    desktop::tell(desktop::Kind::Wayland);
    Desktop t;
    auto started = start_desktop(t, {.gnome_shell = true, .second_monitor = true});
    ASSERT_TRUE(started) << started.error().text;
    ASSERT_TRUE(move_pointer(t.desktop, 900, 500));
    auto r = Recorder::spawn();
    const auto folder = take_started(r, t, "screen", source::UnderPointer{}, true);
    ASSERT_TRUE(folder);
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(move_pointer(t.desktop, 900 + i * 20, 500 + i * 10));
        std::this_thread::sleep_for(200ms);
    }
    // Across onto the second monitor, moving about there, and back.
    const auto left = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(move_pointer(t.desktop, 1920 + 300 + i * 40, 300 + i * 20));
        std::this_thread::sleep_for(500ms);
    }
    ASSERT_TRUE(move_pointer(t.desktop, 1000, 600));
    const auto returned = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(move_pointer(t.desktop, 1000 + i * 20, 600));
        std::this_thread::sleep_for(200ms);
    }
    const auto take = stopped_take(r);
    ASSERT_TRUE(take);
    ASSERT_EQ(take->width, 1920u) << "the first monitor's take";
    ASSERT_EQ(take->height, 1080u) << "the first monitor's take";
    auto log = quillora_core::events::load(*folder / "events.json");
    ASSERT_TRUE(log);
    ASSERT_FALSE(log->cursor.empty());
    const double away_for = std::chrono::duration<double>(returned - left).count();
    // The longest stretch the log holds the cursor off the picture.
    const auto [gone, back] = longest_away(*log, take->duration);
    std::printf("the pointer away %.2f s by the test's clock; the log has it off the picture from %.2f s to %.2f s:",
                away_for, gone, back);
    for (const auto& sample : log->cursor)
        if (sample.t >= gone - 0.3 && sample.t <= back + 0.1) std::printf(" (%.2f s: %.3f, %.3f)", sample.t, sample.x, sample.y);
    // Where the log has it halfway through its time on the other monitor, by the test's clock
    // (the take's time 0 lies a little before it was told started).
    const double middle = std::chrono::duration<double>(left - began).count() + away_for / 2;
    if (auto p = log->cursor_at(middle)) std::printf("; at %.2f s, halfway: %.3f, %.3f", middle, p->x, p->y);
    std::printf("\n");
    EXPECT_GE(back - gone, away_for - 1.5) << "the log has the pointer off the picture while it was on the other monitor";
    EXPECT_LE(back - gone, away_for + 1.5) << "the log has the pointer off the picture while it was over it";
    // The editor's and the export's scene, read with that log, draws no cursor then.
    const auto scene = scene_of(*take, *log);
    const auto [out_w, out_h] = scene.output_size(1920);
    std::optional<double> drawn;
    for (double at = gone; at < back && !drawn; at += 0.05)
        if (scene.frame(out_w, out_h, at).cursor) drawn = at;
    EXPECT_FALSE(drawn) << "a cursor drawn at " << *drawn << " s, the pointer away from " << gone << " s to " << back;
    EXPECT_TRUE(scene.frame(out_w, out_h, gone - 0.5).cursor) << "drawn before it left";
    EXPECT_TRUE(scene.frame(out_w, out_h, take->duration - 0.2).cursor) << "drawn once back";
}

}  // namespace
}  // namespace quillora_capture::testing
