// Recording on a real headless GNOME Wayland desktop: the picture through the desktop's
// screen-sharing portal and PipeWire, the desktop's dialog answered as a person would, and the
// refusal where no portal answers.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/process.h"
#include "base/testing/lateness.h"
#include "base/testing/processor_share.h"
#include "base/testing/temp_folder.h"
#include "capture/desktop.h"
#include "capture/wayland/portal_linux.h"
#include "capture/recorder.h"
#include "capture/sources.h"
#include "capture/testing/screen.h"
#include "capture/testing/sound_server.h"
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

// Whether mutter runs no screen cast within `limit`.
bool no_screen_cast_within(WaylandDesktop& d, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto casts = screen_casts(d);
        if (!casts) {
            ADD_FAILURE() << casts.error().text;
            return false;
        }
        if (*casts == 0) return true;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << *casts << " screen casts still run";
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
}

Options silent(Source source) {
    Options o;
    o.source = source;
    o.microphone = false;
    o.fps = 30;
    return o;
}

// Starts a recording and, when the desktop shows its dialog, answers it with Return as a person
// would press Share; answers the first event. `answered` is when the person had answered (or the
// start was asked, without a dialog): no picture can be older.
std::optional<Event> start_answering(Recorder& r, WaylandDesktop& d, const fs::path& folder, const Options& o,
                                     bool dialog, std::chrono::steady_clock::time_point& answered) {
    answered = std::chrono::steady_clock::now();
    r.start(folder, o);
    if (dialog) {
        auto shared = answer_dialog(d, true);
        if (!shared) ADD_FAILURE() << shared.error().text;
        answered = std::chrono::steady_clock::now();
    }
    return next_event(r, 30s);
}

// A take of the display into a folder `name` of the desktop's takes, started by `r` with the
// dialog answered; its folder, or none when it didn't start (the event that came told).
std::optional<fs::path> display_take_started(Recorder& r, Desktop& t, const std::string& name,
                                             std::chrono::steady_clock::time_point& answered) {
    const fs::path folder = t.takes.path / name;
    fs::create_directories(folder);
    const auto e = start_answering(r, t.desktop, folder, silent(source::UnderPointer{}), true, answered);
    if (told(e) == "Started") return folder;
    ADD_FAILURE() << "the take didn't start: " << told(e);
    return std::nullopt;
}

TEST(WaylandRecording, TheDesktopsPictureIsRecordedAfterOneDialogThenByTheToken) {
    desktop::tell(desktop::Kind::Wayland);
    Desktop t;
    auto started = start_desktop(t);
    ASSERT_TRUE(started) << started.error().text;
    ASSERT_TRUE(show_halves(t.desktop));
    EXPECT_TRUE(screen_recording_allowed());

    auto r = Recorder::spawn();
    std::chrono::steady_clock::time_point answered;
    const auto displayed = display_take_started(r, t, "display", answered);
    ASSERT_TRUE(displayed);
    const fs::path first = *displayed;
    const auto began = std::chrono::steady_clock::now();
    // The desktop draws at its raised priority, the encoder keeps at the normal one: the rate
    // follows the lesser share.
    std::optional<test_support::LesserShare> share(std::in_place, desktop_niceness);
    // The pointer crosses the screen while the take runs.
    for (int i = 0; i <= 8; ++i) {
        ASSERT_TRUE(move_pointer(t.desktop, 200 + i * 150, 540));
        std::this_thread::sleep_until(began + 500ms * (i + 1));
    }
    std::this_thread::sleep_until(began + 5s);
    const auto stopped = std::chrono::steady_clock::now();
    const double given = share->seen();
    share.reset();
    const auto finished = stopped_take(r);
    ASSERT_TRUE(finished);
    const Take take = *finished;
    EXPECT_EQ(take.width, 1920u);
    EXPECT_EQ(take.height, 1080u);
    // 5 s of picture from the first frame to the stop; the take's first frame stands in while the
    // encoder starts, which a busy machine stretches, but never from before the person answered.
    EXPECT_GE(take.duration, 4.0);
    EXPECT_LE(take.duration, std::chrono::duration<double>(stopped - answered).count() + 0.5);
    auto times = frame_times(first / "screen.mov");
    ASSERT_TRUE(times && times->size() > 2);
    // The picture spans the take from its first frame: a take that stood still for its first
    // seconds falls short. Never longer than from the person's answer to the stop.
    const double span = times->back() - (*times)[1];
    EXPECT_GE(span, std::chrono::duration<double>(stopped - began).count() - 0.5) << "the picture's own span";
    EXPECT_LE(span, std::chrono::duration<double>(stopped - answered).count() + 0.5) << "the picture's own span";
    EXPECT_EQ(take.unrecorded, "Clicks can't be recorded on this desktop, so this take has none.");
    ASSERT_TRUE(take.share_token) << "the desktop gives a token for the next time";
    EXPECT_FALSE(take.share_token->window);
    auto probed = probe(first / "screen.mov");
    ASSERT_TRUE(probed) << probed.error().text;
    // The rate's 30 handed on a second, and kept, less what the encoder leaves out. The test
    // desktop draws its pictures in software, about 40 a second for each processor it is given:
    // where a thread is given under two thirds of one, as on a loaded machine, the pictures come
    // slower in proportion (30 a processor is asked, a quarter to spare), but never under 5 a
    // second: a machine that gives less than an eighth can't tell a stalled stream from its own
    // slowness.
    if (given < 0.125)
        GTEST_SKIP() << "A thread was given " << given << " of a processor while the take ran: too little to judge the "
                     << "picture's rate.";
    const double least = std::max(5.0, std::min(20.0, 30.0 * given));
    ASSERT_TRUE(take.handed_on);
    const double handed_rate = double(*take.handed_on) / take.duration, kept_rate = double(times->size() - 2) / span;
    std::printf("%.1f pictures a second handed on, %.1f kept, with %.2f of a processor to be had.\n", handed_rate,
                kept_rate, given);
    EXPECT_GE(handed_rate, least) << *take.handed_on << " handed on";
    EXPECT_GE(kept_rate, least) << probed->frames << " frames kept of " << *take.handed_on << " handed on";
    auto halves = columns_at(first / "screen.mov", 2.5, 4);
    ASSERT_EQ(halves.size(), 4u);
    EXPECT_TRUE(reddish(halves[0]) && reddish(halves[1])) << halves[0][0] << "," << halves[0][1] << "," << halves[0][2];
    EXPECT_TRUE(bluish(halves[2]) && bluish(halves[3])) << halves[3][0] << "," << halves[3][1] << "," << halves[3][2];
    auto log = quillora_core::events::load(first / "events.json");
    ASSERT_TRUE(log);
    EXPECT_TRUE(log->clicks.empty());
    ASSERT_FALSE(log->cursor.empty());
    // The pointer went from left to right across the middle of the screen.
    EXPECT_LT(log->cursor.front().x, 0.3);
    EXPECT_GT(log->cursor.back().x, 0.6);
    EXPECT_NEAR(log->cursor.back().y, 0.5, 0.05);
    // The desktop's sharing ended with the take.
    EXPECT_TRUE(no_screen_cast_within(t.desktop, 5s));

    // The second time the token skips the dialog: an area, cropped to the red half's part.
    const fs::path second = t.takes.path / "area";
    fs::create_directories(second);
    auto e = start_answering(r, t.desktop, second, silent(Area{100, 200, 640, 360}), false, answered);
    ASSERT_EQ(told(e), "Started");
    std::this_thread::sleep_for(2s);
    const auto area_finished = stopped_take(r);
    ASSERT_TRUE(area_finished);
    const Take area = *area_finished;
    EXPECT_EQ(area.width, 640u);
    EXPECT_EQ(area.height, 360u);
    auto part = columns_at(second / "screen.mov", 1.0, 2);
    ASSERT_EQ(part.size(), 2u);
    EXPECT_TRUE(reddish(part[0]) && reddish(part[1]));
    EXPECT_TRUE(no_screen_cast_within(t.desktop, 5s));
}

// The desktop ending its sharing mid-take (the person stopped it there) ends the take there, told
// in words; the take keeps what came before and has no still tail.
TEST(WaylandRecording, TheDesktopEndingTheSharingEndsTheTakeThere) {
    desktop::tell(desktop::Kind::Wayland);
    Desktop t;
    auto started = start_desktop(t);
    ASSERT_TRUE(started) << started.error().text;
    ASSERT_TRUE(show_halves(t.desktop));
    auto r = Recorder::spawn();
    std::chrono::steady_clock::time_point answered;
    auto e = start_answering(r, t.desktop, t.takes.path, silent(source::UnderPointer{}), true, answered);
    ASSERT_EQ(told(e), "Started");
    const auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(end_sharing(t.desktop));
    const auto ended = std::chrono::steady_clock::now();
    // Nobody stops it: it ends by itself.
    e = next_event(r, 20s);
    ASSERT_EQ(told(e), "EndedByItself");
    e = next_event(r, 60s);
    ASSERT_EQ(told(e), "Finished");
    const Take take = std::get<event::Finished>(*e).take;
    EXPECT_EQ(take.failure, "the desktop ended the screen sharing");
    EXPECT_EQ(failure_note(take).value_or("").rfind("The recording stopped early: the desktop ended the screen sharing.", 0), 0u)
        << failure_note(take).value_or("no note");
    // The movie's time 0 comes before its first frame, when the encoder starts.
    EXPECT_GE(take.duration, std::chrono::duration<double>(ended - began).count() - 0.5);
    EXPECT_LE(take.duration, std::chrono::duration<double>(ended - answered).count() + 0.5);
    // The picture, which can't start before the person answered, ends where the desktop ended
    // the sharing: nobody stopped the take, and it would otherwise go on.
    auto times = frame_times(t.takes.path / "screen.mov");
    ASSERT_TRUE(times && times->size() > 2);
    EXPECT_LE(times->back() - (*times)[1], std::chrono::duration<double>(ended - answered).count() + 0.5)
        << "no picture after the desktop ended the sharing";
    auto halves = columns_at(t.takes.path / "screen.mov", 1.5, 4);
    ASSERT_EQ(halves.size(), 4u);
    EXPECT_TRUE(reddish(halves[0]) && bluish(halves[3])) << "what came before is kept";
    EXPECT_TRUE(no_screen_cast_within(t.desktop, 5s));
}

// On GNOME Shell, with its top bar and its placement of windows: a window chosen in the desktop's
// dialog is recorded with the pointer logged only while it is over the window; then the desktop
// ending its sharing ends the next take there, and the sharing ends with it.
TEST(WaylandGnomeShell, AWindowsPointerIsLoggedAwayWhileOutsideAndTheDesktopsEndEndsTheTake) {
    desktop::tell(desktop::Kind::Wayland);
    Desktop t;
    auto started = start_desktop(t, {.gnome_shell = true});
    ASSERT_TRUE(started) << started.error().text;
    // In the middle of the room below the top bar: around (960, 556), 640 by 480.
    ASSERT_TRUE(show_quarters(t.desktop, 640, 480));
    ASSERT_TRUE(move_pointer(t.desktop, 900, 500));
    auto r = Recorder::spawn();
    const fs::path first = t.takes.path / "window";
    fs::create_directories(first);
    std::chrono::steady_clock::time_point answered;
    // The dialog offers the one window, which the keys that pick the monitor pick alike.
    auto e = start_answering(r, t.desktop, first, silent(source::Window{0}), true, answered);
    ASSERT_EQ(told(e), "Started");
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(move_pointer(t.desktop, 900 + i * 20, 500 + i * 10));
        std::this_thread::sleep_for(200ms);
    }
    // Out to the monitor's far corner for three seconds, then back over the window.
    ASSERT_TRUE(move_pointer(t.desktop, 1900, 1060));
    const auto left = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(move_pointer(t.desktop, 1000, 600));
    const auto returned = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1500ms);
    const auto finished = stopped_take(r);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->width, 640u);
    EXPECT_EQ(finished->height, 480u);
    // The window's own picture: its red quarter at the top left, its yellow one at the bottom right.
    const auto top_left = mean_in(first / "screen.mov", 1.0, {40, 40, 240, 160});
    const auto bottom_right = mean_in(first / "screen.mov", 1.0, {360, 280, 240, 160});
    EXPECT_TRUE(top_left && reddish(*top_left));
    EXPECT_TRUE(bottom_right && (*bottom_right)[0] > 180 && (*bottom_right)[1] > 180 && (*bottom_right)[2] < 70);
    auto log = quillora_core::events::load(first / "events.json");
    ASSERT_TRUE(log);
    ASSERT_FALSE(log->cursor.empty());
    auto over_window = [&](double at) {
        auto p = log->cursor_at(at);
        return p && p->x >= 0 && p->x <= 1 && p->y >= 0 && p->y <= 1;
    };
    // The longest stretch the log holds the cursor off the window, read every 50 ms: the three
    // seconds away, less what a busy machine's stream is late by, and no longer. The take's own
    // clock starts before the start is told, by more on a busy machine: the stretch is placed
    // loosely against the test's clock.
    double longest = 0, from = 0;
    std::optional<double> off;
    for (double at = 0; at <= finished->duration; at += 0.05) {
        if (!over_window(at)) {
            if (!off) off = at;
            if (at - *off > longest) longest = at - *off, from = *off;
        } else {
            off.reset();
        }
    }
    // Time 0 lies between the dialog's answer and the start being told, so each end of the
    // stretch lies between the test's clock counted from those two, loosely.
    auto since = [](std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point p) {
        return std::chrono::duration<double>(p - from).count();
    };
    EXPECT_GE(longest, 2.0) << "the cursor off the window while the pointer was away";
    EXPECT_LE(longest, 4.5) << "the cursor off the window while the pointer was over it";
    EXPECT_GE(from, since(began, left) - 1.5) << "when the pointer left";
    EXPECT_LE(from, since(answered, left) + 1.5) << "when the pointer left";
    EXPECT_GE(from + longest, since(began, returned) - 1.5) << "when the pointer came back";
    EXPECT_LE(from + longest, since(answered, returned) + 1.5) << "when the pointer came back";
    EXPECT_TRUE(over_window(from - 0.3)) << "over the window before it left";
    EXPECT_TRUE(over_window(finished->duration - 0.2)) << "back over the window";
    // The export's and the editor's scene, read with that log, draws no cursor there: the window's
    // picture shows none while the pointer was off it.
    const auto scene = scene_of(*finished, *log);
    const auto [out_w, out_h] = scene.output_size(1920);
    // Away as the log tells it: from its first place outside the window to its next one inside.
    const auto [gone, back] = longest_away(*log, finished->duration);
    EXPECT_GE(back - gone, 2.0) << "the log tells the pointer away";
    std::optional<double> drawn;
    for (double at = gone; at < back && !drawn; at += 0.05)
        if (scene.frame(out_w, out_h, at).cursor) drawn = at;
    EXPECT_FALSE(drawn) << "a cursor drawn at " << *drawn << " s, the pointer away from " << gone << " s to " << back;
    EXPECT_TRUE(scene.frame(out_w, out_h, finished->duration - 0.2).cursor) << "drawn once back";
    EXPECT_TRUE(no_screen_cast_within(t.desktop, 5s));

    // The window again, by the token; the desktop ends the sharing two seconds in.
    ASSERT_TRUE(finished->share_token && finished->share_token->window);
    const fs::path second = t.takes.path / "ended";
    fs::create_directories(second);
    Options again = silent(source::Window{0});
    again.restore_token = finished->share_token->token;
    e = start_answering(r, t.desktop, second, again, false, answered);
    ASSERT_EQ(told(e), "Started");
    const auto second_began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(end_sharing(t.desktop));
    const auto ended = std::chrono::steady_clock::now();
    e = next_event(r, 20s);
    ASSERT_EQ(told(e), "EndedByItself");
    e = next_event(r, 60s);
    ASSERT_EQ(told(e), "Finished");
    const Take take = std::get<event::Finished>(*e).take;
    EXPECT_EQ(take.failure, "the desktop ended the screen sharing");
    EXPECT_GE(take.duration, std::chrono::duration<double>(ended - second_began).count() - 0.5);
    EXPECT_LE(take.duration, std::chrono::duration<double>(ended - answered).count() + 0.5) << "no still tail";
    auto times = frame_times(second / "screen.mov");
    ASSERT_TRUE(times && times->size() > 2);
    EXPECT_LE(times->back(), std::chrono::duration<double>(ended - answered).count() + 0.5)
        << "no picture after the desktop ended the sharing";
    EXPECT_TRUE(no_screen_cast_within(t.desktop, 5s));
}

// A window that draws its own title bar, frame and shadow is shared with the shadow's room round
// it, transparent but for the shadow. The take is the window's frame and nothing of that room: no
// black band along any edge.
TEST(WaylandGnomeShell, AWindowThatDrawsItsShadowIsRecordedWithoutABand) {
    desktop::tell(desktop::Kind::Wayland);
    Desktop t;
    auto started = start_desktop(t, {.gnome_shell = true});
    ASSERT_TRUE(started) << started.error().text;
    constexpr int width = 640, height = 480;
    const auto frame = show_shadowed_quarters(t.desktop, width, height);
    ASSERT_TRUE(frame) << frame.error().text;
    auto r = Recorder::spawn();
    const fs::path folder = t.takes.path / "shadowed";
    fs::create_directories(folder);
    std::chrono::steady_clock::time_point answered;
    auto e = start_answering(r, t.desktop, folder, silent(source::Window{0}), true, answered);
    ASSERT_EQ(told(e), "Started");
    std::this_thread::sleep_for(1500ms);
    const auto take = stopped_take(r);
    ASSERT_TRUE(take);
    std::printf("the window's frame %dx%d, its take %ux%u\n", frame->first, frame->second, take->width, take->height);
    EXPECT_NEAR(int(take->width), frame->first, 2) << "the take's width against the frame's";
    EXPECT_NEAR(int(take->height), frame->second, 2) << "the take's height against the frame's";
    // Strips two pixels thick along each edge, clear of the frame's rounded corners and of the
    // title's text: the quarters' colours at the sides and the bottom, the title bar's light
    // colour at the top.
    const int w = int(take->width), h = int(take->height);
    auto light = [](const std::array<int, 3>& c) { return c[0] > 120 && c[1] > 120 && c[2] > 120; };
    auto red = [](const std::array<int, 3>& c) { return c[0] > 180 && c[1] < 70 && c[2] < 70; };
    auto blue = [](const std::array<int, 3>& c) { return c[0] < 70 && c[1] < 70 && c[2] > 180; };
    auto green = [](const std::array<int, 3>& c) { return c[0] < 70 && c[1] > 180 && c[2] < 70; };
    auto yellow = [](const std::array<int, 3>& c) { return c[0] > 180 && c[1] > 180 && c[2] < 70; };
    struct Strip {
        const char* edge;
        Box box;
        std::function<bool(const std::array<int, 3>&)> colour;
    } strips[] = {
        {"top, left", {16, 0, 80, 2}, light},
        {"top, right", {w - 96, 0, 80, 2}, light},
        {"left", {0, h - height / 2 - 100, 2, 80}, red},
        {"right", {w - 2, h - height / 2 - 100, 2, 80}, blue},
        {"bottom, left", {16, h - 2, width / 2 - 32, 2}, green},
        {"bottom, right", {w - width / 2 + 16, h - 2, width / 2 - 32, 2}, yellow},
    };
    for (const auto& strip : strips) {
        const auto mean = mean_in(folder / "screen.mov", 1.0, strip.box);
        ASSERT_TRUE(mean) << strip.edge;
        EXPECT_TRUE(strip.colour(*mean)) << strip.edge << ": " << (*mean)[0] << "," << (*mean)[1] << "," << (*mean)[2];
    }
}

// The picture moves from a take's first moment, as on X11: its first frame is followed a step
// later by the next, not after the encoder's start, in the first take (through the dialog) and by
// the token. A busy machine stretches the wait by what it gives the desktop and how late it lets
// threads run, up to a second: past that, too slow to judge.
TEST(WaylandGnomeShell, ADisplayTakesPictureMovesFromItsFirstFrame) {
    desktop::tell(desktop::Kind::Wayland);
    Desktop t;
    auto started = start_desktop(t, {.gnome_shell = true});
    ASSERT_TRUE(started) << started.error().text;
    auto r = Recorder::spawn();
    Options options = silent(source::UnderPointer{});
    // A take the machine ran too slowly to judge is said once both have been seen.
    std::string unjudged;
    for (const char* which : {"the first take", "by the token"}) {
        SCOPED_TRACE(which);
        const fs::path folder = t.takes.path / which;
        fs::create_directories(folder);
        std::chrono::steady_clock::time_point answered;
        auto e = start_answering(r, t.desktop, folder, options, !options.restore_token, answered);
        ASSERT_EQ(told(e), "Started");
        // The desktop draws at its raised priority, the encoder starts at the normal one: the
        // bound follows the lesser share.
        std::optional<test_support::LesserShare> share(std::in_place, desktop_niceness);
        test_support::LatenessWatch lateness;
        std::this_thread::sleep_for(2s);
        const double given = std::min(1.0, share->seen());
        share.reset();
        const double late = lateness.worst();
        const auto take = stopped_take(r);
        ASSERT_TRUE(take);
        auto times = frame_times(folder / "screen.mov");
        ASSERT_TRUE(times) << times.error().text;
        ASSERT_GT(times->size(), 3u);
        EXPECT_EQ(times->front(), 0.0) << "the take opens on its first frame";
        const double first = (*times)[1] - times->front();
        const double bound = 0.25 / std::max(given, 0.01) + 2 * late;
        std::printf("%s: the first frame stands %.3f s (bound %.3f s: %.2f of a processor, threads %.3f s late)\n", which,
                    first, bound, given, late);
        if (bound > 1.0 && first > 1.0)
            unjudged += std::string(which) + ": the machine gave " + std::to_string(given) + " of a processor and ran " +
                        "threads " + std::to_string(late) + " s late, too slow to judge a first frame that stood " +
                        std::to_string(first) + " s. ";
        else
            EXPECT_LE(first, std::min(bound, 1.0)) << "the first frame stood while the encoder started";
        ASSERT_TRUE(take->share_token);
        options.restore_token = take->share_token->token;
    }
    if (!unjudged.empty()) GTEST_SKIP() << "Not judged on this machine: " << unjudged;
}

// The picture keeps moving with the desktop through the whole take, not only at its first frame:
// a stream that stands still inside PipeWire still has its last picture handed on 30 times a
// second, which a still desktop can't tell from a moving one. Here the screen flips between the
// client's colours and white four times a second, and the movie must show most of the flips made
// while it ran and never stand still for long, to its end. A busy machine stretches the bound by
// what it gives the desktop and how late it lets threads run, never past a second and a half: a
// stream that stalls stands still for the rest of a 4 s take, 2 s or more in its first half, and
// shows none of the flips after it.
constexpr double most_still = 1.5;

TEST(WaylandGnomeShell, ADisplayTakesPictureFollowsAChangingDesktopThroughout) {
    desktop::tell(desktop::Kind::Wayland);
    Desktop t;
    auto started = start_desktop(t, {.gnome_shell = true});
    ASSERT_TRUE(started) << started.error().text;
    ASSERT_TRUE(show_halves(t.desktop));
    // The client's first white is slow to draw; a flip there and back before the take.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(flip_picture(t.desktop));
        std::this_thread::sleep_for(1s);
    }
    // The desktop flips from before the take is asked until after it stops, so the movie must
    // flip from its first frame to its last.
    constexpr auto pace = 250ms;
    std::atomic<int> flipped{0};
    std::jthread flipper([&](std::stop_token stop) {
        // A late flip doesn't hurry the next: two at once would cancel out.
        for (auto next = std::chrono::steady_clock::now() + pace; !stop.stop_requested();
             next = std::max(next + pace, std::chrono::steady_clock::now())) {
            std::this_thread::sleep_until(next);
            if (!flip_picture(t.desktop)) {
                ADD_FAILURE() << "the client of known colours has gone";
                return;
            }
            ++flipped;
        }
    });
    // The movie starts before the take is told started: the machine is watched from the ask.
    std::optional<test_support::LesserShare> share(std::in_place, desktop_niceness);
    test_support::LatenessWatch lateness;
    auto r = Recorder::spawn();
    std::chrono::steady_clock::time_point answered;
    const auto flipping = display_take_started(r, t, "flipping", answered);
    ASSERT_TRUE(flipping);
    const fs::path folder = *flipping;
    const int before = flipped;
    std::this_thread::sleep_for(4s);
    const double given = std::min(1.0, share->seen());
    share.reset();
    const double late = lateness.worst();
    const int flips = flipped - before;
    ASSERT_TRUE(stopped_take(r));
    flipper.request_stop();
    flipper.join();
    auto levels = brightness(folder / "screen.mov", 30);
    ASSERT_TRUE(levels) << levels.error().text;
    ASSERT_GT(levels->size(), 30u);
    // The times the picture crosses halfway between the colours and white.
    const auto [least, most] = std::ranges::minmax(*levels);
    ASSERT_GT(most - least, 60) << "the picture never flipped to white";
    const double middle = (least + most) / 2;
    std::vector<double> seen;
    for (size_t n = 1; n < levels->size(); ++n)
        if (((*levels)[n - 1] < middle) != ((*levels)[n] < middle)) seen.push_back(double(n) / 30);
    // The longest the picture stood, from its first frame to its last: the desktop flipped until
    // after the stop, so a stream that stalled stands from its last flip to the take's end.
    const double length = double(levels->size()) / 30;
    double still = seen.empty() ? length : std::max(seen.front(), length - seen.back());
    for (size_t n = 1; n < seen.size(); ++n) still = std::max(still, seen[n] - seen[n - 1]);
    std::string at;
    for (double f : seen) at += " " + std::to_string(f).substr(0, 5);
    // A flip passes the client, the desktop and the stream, each slowed by what the desktop is
    // given: two flips' time for each whole processor it lacks.
    const double bound = std::min(most_still, 0.5 + 0.5 / std::max(given, 0.01) + 2 * late);
    std::printf("%zu of %d flips shown, the picture stood at most %.3f s (bound %.3f s: %.2f of a processor, threads "
                "%.3f s late); flips at%s\n",
                seen.size(), flips, still, bound, given, late, at.c_str());
    EXPECT_LE(still, bound) << "the picture stood still while the desktop flipped every " << pace.count()
                            << " ms; flips at" << at;
    EXPECT_GT(2 * seen.size(), size_t(flips))
        << "the picture showed too few of the desktop's flips while the take ran; flips at" << at;
}

// The computer's sound is written apart from the desktop's picture, as on X11: a sound server
// that stands still longer than a stuck recorder is given holds nothing of the picture and
// ends nothing, and the take gets its sound.
TEST(WaylandRecording, ASoundServerThatStandsStillHoldsNoPicture) {
    desktop::tell(desktop::Kind::Wayland);
    // Before the desktop, which then takes the runtime folder for its own; the sound server is
    // reached by its socket.
    auto server = start_sound_server();
    ASSERT_TRUE(server) << server.error().text;
    test_support::ScopedEnv pulse("PULSE_SERVER", "unix:" + (*server)->socket.string());
    Desktop t;
    auto started = start_desktop(t);
    ASSERT_TRUE(started) << started.error().text;
    ASSERT_TRUE(show_halves(t.desktop));
    auto r = Recorder::spawn();
    Options options = silent(source::UnderPointer{});
    options.system_audio = true;
    std::chrono::steady_clock::time_point answered;
    auto e = start_answering(r, t.desktop, t.takes.path, options, true, answered);
    ASSERT_EQ(told(e), "Started");
    const auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);
    ::kill((*server)->daemon.pid, SIGSTOP);
    std::this_thread::sleep_for(5500ms);
    ::kill((*server)->daemon.pid, SIGCONT);
    std::this_thread::sleep_until(began + 9s);
    EXPECT_EQ(told(r.try_event()), "no event") << "the recording ended before the stop";
    const auto finished = stopped_take(r);
    ASSERT_TRUE(finished);
    EXPECT_FALSE(finished->failure) << *finished->failure;
    EXPECT_GE(finished->duration, 8.0);
    // The stand lasted 5.5 s; the desktop's picture went on meanwhile.
    auto times = frame_times(t.takes.path / "screen.mov");
    ASSERT_TRUE(times && times->size() > 2);
    double longest = 0;
    for (size_t i = 2; i < times->size(); ++i) longest = std::max(longest, (*times)[i] - (*times)[i - 1]);
    EXPECT_LT(longest, 1.5);
    auto probed = probe(t.takes.path / "screen.mov");
    ASSERT_TRUE(probed) << probed.error().text;
    EXPECT_EQ(probed->sound_tracks, 1) << "the computer's sound, joined to the picture";
    const auto boxes = top_boxes(t.takes.path / "screen.mov");
    EXPECT_EQ(std::ranges::count(boxes, "moof"), 0) << "the fragments gathered under one index";
}

TEST(WaylandRecording, ADeclinedDialogRecordsNothing) {
    desktop::tell(desktop::Kind::Wayland);
    Desktop t;
    auto started = start_desktop(t);
    ASSERT_TRUE(started) << started.error().text;
    auto r = Recorder::spawn();
    const fs::path folder = t.takes.path / "declined";
    fs::create_directories(folder);
    r.start(folder, silent(source::UnderPointer{}));
    ASSERT_TRUE(answer_dialog(t.desktop, false));
    auto e = next_event(r, 30s);
    EXPECT_EQ(told(e), "Failed: " + std::string(quillora_capture::wayland::portal::declined_text));
    EXPECT_TRUE(fs::is_empty(folder)) << "no take";
}

// A Stop while the desktop's dialog is up closes the dialog at once; nothing is recorded and
// nothing failed.
TEST(WaylandRecording, AStopWhileTheDialogIsUpClosesIt) {
    desktop::tell(desktop::Kind::Wayland);
    Desktop t;
    auto started = start_desktop(t);
    ASSERT_TRUE(started) << started.error().text;
    auto r = Recorder::spawn();
    const fs::path folder = t.takes.path / "stopped";
    fs::create_directories(folder);
    r.start(folder, silent(source::UnderPointer{}));
    const auto asked = std::chrono::steady_clock::now();
    while (!dialog_open(t.desktop)) {
        ASSERT_LT(std::chrono::steady_clock::now() - asked, 90s) << "the dialog never came up";
        std::this_thread::sleep_for(50ms);
    }
    const auto stopped = std::chrono::steady_clock::now();
    r.stop();
    EXPECT_EQ(told(next_event(r, 30s)), "StoppedBeforeStart");
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 5s) << "at once, not when the dialog's wait runs out";
    const auto closing = std::chrono::steady_clock::now();
    while (dialog_open(t.desktop) && std::chrono::steady_clock::now() - closing < 10s) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(dialog_open(t.desktop)) << "the dialog stays up";
    EXPECT_EQ(told(r.try_event()), "no event");
    EXPECT_TRUE(fs::is_empty(folder)) << "no take";
}

// Without a portal, with one advertised whose backend isn't running and with one whose backend
// never answers, nothing starts: the words name what to install, and the wait is bounded.
TEST(WaylandRecording, WithoutAnAnsweringPortalEverySourceIsRefusedInWords) {
    desktop::tell(desktop::Kind::Wayland);
    struct Case {
        const char* name;
        DesktopChoice choice;
        std::string words;
        std::vector<Source> sources;
    } cases[] = {
        {"no portal", {false, false}, quillora_capture::wayland::portal::missing_text(),
         {source::UnderPointer{}, source::Window{0}, Area{0, 0, 400, 300}}},
        {"a backend advertised, not running", {true, false}, quillora_capture::wayland::portal::missing_text(),
         {source::UnderPointer{}, source::Window{0}, Area{0, 0, 400, 300}}},
        // Each start waits out the bound: one is enough.
        {"a backend that never answers", {true, false, true}, quillora_capture::wayland::portal::silent_text(), {source::UnderPointer{}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desktop t;
        auto started = start_desktop(t, c.choice);
        ASSERT_TRUE(started) << started.error().text;
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(wayland_refusal(), c.words);
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 20s) << "bounded";
        EXPECT_NE(c.words.find("xdg-desktop-portal-gnome on GNOME"), std::string::npos);
        EXPECT_FALSE(screen_recording_allowed());
        EXPECT_TRUE(windows().empty());

        auto r = Recorder::spawn();
        for (const Source& source : c.sources) {
            const fs::path folder = t.takes.path / std::to_string(source.index());
            fs::create_directories(folder);
            r.start(folder, silent(source));
            auto e = next_event(r, 40s);
            EXPECT_EQ(told(e), "Failed: " + c.words);
            EXPECT_TRUE(fs::is_empty(folder)) << "no black take";
        }
    }
}

}  // namespace
}  // namespace quillora_capture::testing
