// Real recordings under Xvfb: the picture, its timing against the pointer log, and the take.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "capture/tests/screen_support.h"
#include "capture/x11/platform.h"
#include "core/events.h"

namespace quillora_capture::testing {
namespace {
using namespace std::chrono_literals;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The pointer walks the line y = 150 + (x − 120) / 2 one pixel at a time.
Clock::time_point walk(int from_x, int to_x, Clock::duration step) {
    Clock::time_point last{};
    for (int x = from_x; x <= to_x; ++x) {
        last = move_pointer(x, 150 + (x - 120) / 2);
        std::this_thread::sleep_for(step);
    }
    return last;
}

TEST(ScreenRecording, AreaOverAWindowKeepsPictureAndPointerInStep) {
    SKIP_WITHOUT_SCREEN();
    auto picture = open_picture(100, 100, 400, 300);
    ASSERT_TRUE(picture) << picture.error().text;
    test_support::TempFolder take;
    move_pointer(120, 150);

    auto r = Recorder::spawn();
    auto asked = Clock::now();
    r.start(take.path, silent(Area{100, 100, 400, 300}));
    auto started = wait_event(r);
    ASSERT_TRUE(started && std::holds_alternative<event::Started>(*started)) << describe(started);
    auto t0 = Clock::now();

    walk(120, 299, 10ms);
    auto crossed = move_pointer(300, 240);  // the known point
    click_left();
    std::this_thread::sleep_for(200ms);
    auto white = show(*picture, "white");
    ASSERT_TRUE(white) << white.error().text;
    walk(301, 470, 10ms);
    std::this_thread::sleep_until(t0 + 5s);
    auto stopped = Clock::now();
    r.stop();
    auto finished = wait_event(r);
    ASSERT_TRUE(finished && std::holds_alternative<event::Finished>(*finished)) << describe(finished);
    Take t = std::get<event::Finished>(*finished).take;

    EXPECT_EQ(t.folder, take.path);
    EXPECT_EQ(t.width, 400u);
    EXPECT_EQ(t.height, 300u);
    // Time 0 is read just before ffmpeg starts, so the take runs from about the Start to the
    // Stop: 5.0–5.6 s on a quiet machine, longer when ffmpeg is slow to start.
    EXPECT_GE(t.duration, 5.0);
    EXPECT_LE(t.duration, seconds(stopped - asked) + 0.2);
    EXPECT_EQ(t.kept_start, 0);
    // Whole: up to the stop, which ffmpeg heard a moment later.
    EXPECT_LE(t.kept_end, t.duration);
    EXPECT_GE(t.kept_end, t.duration - 0.3);
    EXPECT_FALSE(t.sound_offset);
    EXPECT_TRUE(t.compact);

    auto p = probe(take / "screen.mov");
    ASSERT_TRUE(p) << p.error().text;
    EXPECT_EQ(p->codec, "h264");
    // Only grabbed frames are in the file, each at its time: the first at 0, none closer than
    // half a step of the rate, and the steps from the first grab to the end are all counted.
    EXPECT_NEAR(p->duration, t.duration, 0.05);
    EXPECT_EQ(uint64_t(p->frames) + t.left_out, t.frames);
    EXPECT_LE(double(t.frames), t.duration * 30 + 1);
    // A small area grabs every step on a quiet computer; even a loaded one keeps most of those
    // from the first frame's report to the stop, which the count of frames left out doesn't set.
    EXPECT_GE(double(p->frames), 0.6 * 30 * seconds(stopped - t0)) << t.left_out << " of " << t.frames << " left out";
    EXPECT_FALSE(t.failure);
    auto times = frame_times(take / "screen.mov");
    ASSERT_TRUE(times) << times.error().text;
    ASSERT_EQ(times->size(), size_t(p->frames));
    EXPECT_EQ(times->front(), 0.0);
    double longest = 0;
    for (size_t i = 1; i < times->size(); ++i) {
        EXPECT_GE((*times)[i] - (*times)[i - 1], 0.45 / 30) << i;
        // The first frame stands from time 0, while the encoder starts: no standstill.
        if (i > 1) longest = std::max(longest, (*times)[i] - (*times)[i - 1]);
    }
    EXPECT_NEAR(t.longest_gap, longest, 0.002) << "the longest standstill is the file's own";
    std::printf("%llu of %llu frames left out, the longest gap %.3f s\n", (unsigned long long)t.left_out,
                (unsigned long long)t.frames, t.longest_gap);
    EXPECT_EQ(p->sound_tracks, 0);

    auto text = base::files::read(take / "events.json");
    ASSERT_TRUE(text);
    auto log = quillora_core::events::parse(*text);
    ASSERT_TRUE(log) << log.error().text;
    EXPECT_GE(log->cursor.size(), 300u);
    std::optional<double> at_known_point;
    for (auto& s : log->cursor) {
        double x = 100 + s.x * 400.0, y = 100 + s.y * 300.0;
        // Distance from the line x − 2y + 180 = 0.
        EXPECT_LE(std::abs(x - 2 * y + 180) / std::sqrt(5.0), 2.0) << x << "," << y << " at " << s.t;
        if (!at_known_point && std::abs(x - 300) < 0.5 && std::abs(y - 240) < 0.5) at_known_point = s.t;
    }
    ASSERT_EQ(log->clicks.size(), 1u);
    EXPECT_EQ(log->clicks[0].button, quillora_core::events::Button::Left);
    EXPECT_NEAR(100 + log->clicks[0].x * 400.0, 300, 2);
    EXPECT_NEAR(100 + log->clicks[0].y * 300.0, 240, 2);

    // The first white frame lies as far from the pointer's arrival at the known point in the
    // file as it did in time.
    ASSERT_TRUE(at_known_point);
    auto levels = brightness(take / "screen.mov");
    ASSERT_TRUE(levels) << levels.error().text;
    auto first_white = std::ranges::find_if(*levels, [](double v) { return v > 128; });
    ASSERT_NE(first_white, levels->end());
    double white_in_file = double(first_white - levels->begin()) / 30.0;
    EXPECT_NEAR(white_in_file - *at_known_point, seconds(*white - crossed), 0.05);
}

// Every click of the take is logged however short, and the click that stopped it is not.
TEST(ScreenRecording, EveryClickIsLoggedHoweverShort) {
    SKIP_WITHOUT_SCREEN();
    test_support::TempFolder take;
    move_pointer(150, 150);
    auto r = Recorder::spawn();
    r.start(take.path, silent(Area{100, 100, 400, 300}));
    auto started = wait_event(r);
    ASSERT_TRUE(started && std::holds_alternative<event::Started>(*started)) << describe(started);
    using quillora_core::events::Button;
    struct Click { int x, y; Button button; };
    std::vector<Click> made;
    for (int i = 0; i < 10; ++i) {
        Click c{130 + 33 * i, 120 + 25 * i, i % 5 == 4 ? Button::Right : Button::Left};
        move_pointer(c.x, c.y);
        // The position is sampled every few milliseconds: wait until a tick has seen it, so the
        // press is logged where it was made.
        std::this_thread::sleep_for(60ms);
        click_quickly(c.button == Button::Left ? 1 : 3);
        made.push_back(c);
        std::this_thread::sleep_for(60ms);
    }
    // The click on Stop, apart from the take's own clicks, is none of them.
    std::this_thread::sleep_for(2500ms);
    move_pointer(480, 380);
    std::this_thread::sleep_for(60ms);
    click_quickly(1);
    std::this_thread::sleep_for(100ms);
    r.stop_clicked(StopClick::WindowButton);
    auto finished = wait_event(r);
    ASSERT_TRUE(finished && std::holds_alternative<event::Finished>(*finished)) << describe(finished);

    auto text = base::files::read(take / "events.json");
    ASSERT_TRUE(text);
    auto log = quillora_core::events::parse(*text);
    ASSERT_TRUE(log) << log.error().text;
    ASSERT_EQ(log->clicks.size(), made.size());
    for (size_t i = 0; i < made.size(); ++i) {
        const auto& c = log->clicks[i];
        EXPECT_EQ(c.button, made[i].button) << i;
        EXPECT_NEAR(100 + c.x * 400.0, made[i].x, 3) << i;
        EXPECT_NEAR(100 + c.y * 300.0, made[i].y, 3) << i;
        if (i > 0) EXPECT_GT(c.t, log->clicks[i - 1].t) << i;
    }
}

// A person moves the window they record: dragged past the screen's edge, a little or by most of
// it, it is recorded all the same, and once it is closed the recording ends saying so.
TEST(ScreenRecording, AWindowMovedPastTheEdgeIsRecordedUntilItCloses) {
    SKIP_WITHOUT_SCREEN();
    auto picture = open_picture(100, 100, 200, 160, "Wanderer", "Painter");
    ASSERT_TRUE(picture) << picture.error().text;
    ASSERT_TRUE(show(*picture, "red"));
    test_support::TempFolder take;
    auto r = Recorder::spawn();
    ASSERT_TRUE(recording_on_disk(r, take.path, source::Window{picture->window_id}));
    // The screen is 1280 × 1024: 20 px past its right edge, then most of it past the bottom.
    move_window(picture->window_id, 1280 - 180, 100);
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(r.try_event()) << "the recording ended with the window 20 px past the edge";
    move_window(picture->window_id, 600, 1024 - 30);
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(r.try_event()) << "the recording ended with the window mostly past the edge";
    ASSERT_TRUE(show(*picture, "white"));
    // The white picture on the disk, though most of the window lies past the edge.
    ASSERT_TRUE(test_support::eventually([&] {
        auto levels = brightness(take / "screen.mov");
        return levels && !levels->empty() && levels->back() > 200;
    }, 30s)) << "the window's picture past the edge was not recorded";
    base::process::kill(picture->child);
    (void)base::process::wait(picture->child);
    auto ended = wait_event(r);
    ASSERT_TRUE(ended && std::holds_alternative<event::EndedByItself>(*ended)) << describe(ended);
    r.stop();
    auto e = wait_event(r);
    ASSERT_TRUE(e && std::holds_alternative<event::Finished>(*e)) << describe(e);
    Take t = std::get<event::Finished>(*e).take;
    ASSERT_TRUE(t.failure);
    EXPECT_EQ(*t.failure, "the recorded window was closed");
    EXPECT_GT(t.duration, 3.0);
    auto levels = brightness(take / "screen.mov");
    ASSERT_TRUE(levels) << levels.error().text;
    EXPECT_GT(levels->back(), 200);
}

TEST(ScreenRecording, WindowByIdRecordsItsEvenSizeAndColour) {
    SKIP_WITHOUT_SCREEN();
    auto picture = open_picture(600, 500, 301, 201, "Red one", "Painter");
    ASSERT_TRUE(picture) << picture.error().text;
    ASSERT_TRUE(show(*picture, "red"));

    auto listed = windows();
    auto it = std::ranges::find_if(listed, [&](const WindowInfo& w) { return w.window_id == picture->window_id; });
    ASSERT_NE(it, listed.end());
    EXPECT_EQ(*it, (WindowInfo{"Painter", "Red one", picture->window_id, true}));

    test_support::TempFolder take;
    auto r = Recorder::spawn();
    r.start(take.path, silent(source::Window{picture->window_id}));
    auto started = wait_event(r);
    ASSERT_TRUE(started && std::holds_alternative<event::Started>(*started)) << describe(started);
    std::this_thread::sleep_for(1500ms);
    r.stop();
    auto finished = wait_event(r);
    ASSERT_TRUE(finished && std::holds_alternative<event::Finished>(*finished)) << describe(finished);
    Take t = std::get<event::Finished>(*finished).take;
    EXPECT_EQ(t.width, 300u);
    EXPECT_EQ(t.height, 200u);
    auto p = probe(take / "screen.mov");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 300);
    EXPECT_EQ(p->height, 200);
    auto colour = centre_colour(take / "screen.mov");
    ASSERT_TRUE(colour);
    EXPECT_GT((*colour)[0], 200);
    EXPECT_LT((*colour)[1], 60);
    EXPECT_LT((*colour)[2], 60);
    // Written in fragments, the stopped movie holds them under one index, which the editor's
    // player reads without going through the whole file first.
    const auto boxes = top_boxes(take / "screen.mov");
    EXPECT_EQ(std::ranges::count(boxes, "moov"), 1);
    EXPECT_EQ(std::ranges::count(boxes, "moof"), 0);
    EXPECT_FALSE(std::filesystem::exists(take / ".indexing.mov"));
}

// A window that draws its own frame keeps invisible borders for its shadows inside itself: they
// are no part of the window a person sees, so neither its listing nor its take holds them.
TEST(ScreenRecording, AWindowsInvisibleBordersAreLeftOut) {
    SKIP_WITHOUT_SCREEN();
    auto picture = open_picture(600, 500, 301, 201, "Shadowed", "Painter");
    ASSERT_TRUE(picture) << picture.error().text;
    // Black borders 10 px wide left, right and below, none above; red within.
    ASSERT_TRUE(show(*picture, "framed 10 10 0 10"));

    auto w = x11::system_window(picture->window_id);
    ASSERT_TRUE(w);
    EXPECT_EQ((std::vector<double>{w->x, w->y, w->width, w->height}), (std::vector<double>{610, 500, 281, 191}));

    test_support::TempFolder take;
    auto r = Recorder::spawn();
    r.start(take.path, silent(source::Window{picture->window_id}));
    auto started = wait_event(r);
    ASSERT_TRUE(started && std::holds_alternative<event::Started>(*started)) << describe(started);
    std::this_thread::sleep_for(1s);
    r.stop();
    auto finished = wait_event(r);
    ASSERT_TRUE(finished && std::holds_alternative<event::Finished>(*finished)) << describe(finished);
    Take t = std::get<event::Finished>(*finished).take;
    EXPECT_EQ(t.width, 280u);
    EXPECT_EQ(t.height, 190u);
    auto p = probe(take / "screen.mov");
    ASSERT_TRUE(p);
    ASSERT_EQ(p->width, 280);
    ASSERT_EQ(p->height, 190);
    // Red up to the picture's edges: a pixel in from each side, at a quarter, half and three
    // quarters along it.
    auto pixels = first_frame_pixels(take / "screen.mov");
    ASSERT_TRUE(pixels) << pixels.error().text;
    ASSERT_EQ(pixels->size(), size_t(280 * 190 * 3));
    auto red_at = [&](int x, int y) {
        const size_t at = (size_t(y) * 280 + size_t(x)) * 3;
        return static_cast<unsigned char>((*pixels)[at]) > 150 && static_cast<unsigned char>((*pixels)[at + 1]) < 90;
    };
    for (int along : {1, 2, 3}) {
        const int x = 280 * along / 4, y = 190 * along / 4;
        EXPECT_TRUE(red_at(1, y)) << "left edge at " << y;
        EXPECT_TRUE(red_at(278, y)) << "right edge at " << y;
        EXPECT_TRUE(red_at(x, 1)) << "top edge at " << x;
        EXPECT_TRUE(red_at(x, 188)) << "bottom edge at " << x;
    }
}

// A stop asked before the encoder had its first frame ends the grab only once it has one: the
// stop saves a short take, with its picture, rather than failing a recording that worked.
TEST(ScreenRecording, StopRightAfterStartSavesAShortTake) {
    SKIP_WITHOUT_SCREEN();
    test_support::TempFolder take;
    auto r = Recorder::spawn();
    r.start(take.path, silent(Area{0, 0, 640, 480}));
    r.stop();
    std::optional<Event> answer;
    // Started comes with the first frame, before or after the stop.
    while ((answer = wait_event(r)) && std::holds_alternative<event::Started>(*answer)) {
    }
    ASSERT_TRUE(answer && std::holds_alternative<event::Finished>(*answer)) << describe(answer);
    Take t = std::get<event::Finished>(*answer).take;
    EXPECT_FALSE(t.failure) << *t.failure;
    EXPECT_GT(t.duration, 0);
    auto p = probe(take / "screen.mov");
    ASSERT_TRUE(p) << p.error().text;
    EXPECT_GT(p->frames, 0);
    EXPECT_TRUE(std::filesystem::exists(take / "events.json"));
}

}  // namespace
}  // namespace quillora_capture::testing
