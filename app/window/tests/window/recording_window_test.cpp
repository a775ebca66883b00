// Recording from the root view in a real window under Xvfb, through ffmpeg: a screen take
// clicked on and off with the pointer moving, an area dragged in the picker window (and one
// cancelled with Escape), and a window recorded with the system sound of a private sound server.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/shell/recovered_sound.h"
#include "app/shell/settings.h"
#include "app/shell/take_recovery.h"
#include "app/shell/takes.h"
#include "app/window/area_picker.h"
#include "app/window/start.h"
#include "app/window/tests/environment.h"
#include "app/window/tests/window/waits.h"
#include "app/window/views/app.h"
#include "app/window/views/recording.h"
#include "app/window/views/window_state.h"
#include "base/files.h"
#include "base/json_write.h"
#include "base/process.h"
#include "base/testing/fragmented_movie.h"
#include "capture/testing/screen.h"
#include "capture/testing/sound_server.h"
#include "core/events.h"
#include "core/project.h"
#include "export/compact/compact.h"
#include "export/compact/export_mark.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"

namespace fs = std::filesystem;
namespace drive = ui::host::testing;
namespace capture_testing = quillora_capture::testing;
using namespace std::chrono_literals;
using namespace quillora;
using window_tests::is;
using window_tests::pause_for;
using window_tests::wait_until;

namespace {

// The root view as start-up mounts it, with the system's services; the pickers it opens are
// kept so the test can look at them.
struct App {
    std::optional<views::WindowState> state;
    std::shared_ptr<ui::host::Window> window;
    std::vector<std::shared_ptr<ui::host::Window>> pickers;

    // `before_compaction` runs on the compaction's thread before it starts; `before_open` once the
    // folders are empty, before the window opens (to leave takes for it to find).
    explicit App(settings::Settings s, std::function<void()> before_compaction = {},
                 const std::function<void()>& before_open = {}) {
        window_tests::reset();
        EXPECT_TRUE(s.save());
        if (before_open) before_open();
        auto services = views::recording::system_services();
        // At normal priority: at idle priority the compaction waits as long as the tests beside
        // this one keep every core busy.
        services.compact = [before_compaction](const fs::path& folder) -> base::Result<uint64_t> {
            if (before_compaction) before_compaction();
            auto done = quillora_export::compact::compact(folder / "screen.mov", quillora_export::export_mark::file(),
                                                          quillora_export::sound::Priority::Normal);
            if (!done) return std::unexpected(quillora_export::to_base(done.error()));
            return static_cast<uint64_t>(*done);
        };
        services.open_picker = [this](views::controls::AreaChannel areas, std::optional<std::string>) -> base::Result<void> {
            auto opened = area_picker::open(areas);
            if (!opened) return std::unexpected(opened.error());
            pickers.push_back(*opened);
            return {};
        };
        views::StateProbe probe{[this](const views::WindowState& seen) { state = seen; }};
        auto opened = ui::host::open(window_settings(), ui::provide(services, ui::provide(probe, window_root())));
        EXPECT_TRUE(opened) << opened.error().text;
        if (!opened) return;
        window = *opened;
        EXPECT_TRUE(wait_until([&] { return ui::host::page_ready(*window); }));
        EXPECT_TRUE(drive::wait_for(*window, "!!document.querySelector('.kit-record')"));
    }

    std::string label() {
        auto v = drive::query(*window, "document.querySelector('.kit-record').textContent");
        return v && v->is_string() ? v->get<std::string>() : "";
    }
    bool status_is_idle() { return is<views::status::Idle>(state->status.peek()); }
    fs::path recording_dir() { return state->recording_dir.peek().value_or(fs::path()); }
};

// Moves the pointer along a circle around `centre`, a step every 20 ms, until `length` has
// passed since `begun` first answered true (or the page wait in all).
void keep_moving(ui::host::Point centre, const std::function<bool()>& begun, std::chrono::milliseconds length) {
    auto limit = std::chrono::steady_clock::now() + drive::page_wait;
    std::optional<std::chrono::steady_clock::time_point> end;
    for (int i = 0; std::chrono::steady_clock::now() < (end ? *end : limit); ++i) {
        double a = i * 0.3;
        (void)drive::move_pointer({centre.x + 120 * std::cos(a), centre.y + 80 * std::sin(a)});
        pause_for(20ms);
        if (!end && begun()) end = std::chrono::steady_clock::now() + length;
    }
}

// Moves the pointer in small steps to `to` over about `length`, as a hand goes for a button.
void glide(ui::host::Point from, ui::host::Point to, std::chrono::milliseconds length) {
    int steps = static_cast<int>(length / 20ms);
    for (int i = 1; i <= steps; ++i) {
        double f = double(i) / steps;
        (void)drive::move_pointer({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
        pause_for(20ms);
    }
}

// A click held as long as a hand holds it, so the pointer sampling sees the button down.
void person_click(ui::host::Point at) {
    (void)drive::move_pointer(at);
    (void)drive::left_button(true);
    pause_for(80ms);
    (void)drive::left_button(false);
}

// Presses at (200, 150) and drags 320 × 240 pixels from there, in steps as a hand drags, so the
// picker paints the selection on the way; the button stays down.
void press_and_drag_320_by_240() {
    ASSERT_TRUE(drive::move_pointer({200, 150}));
    ASSERT_TRUE(drive::left_button(true));
    for (int i = 1; i <= 8; ++i) {
        ASSERT_TRUE(drive::move_pointer({200 + 40.0 * i, 150 + 30.0 * i}));
        pause_for(40ms);
    }
}

}  // namespace

TEST(RecordingWindow, ScreenTakeIsTrimmedSavedOpenedAndCompacted) {
    // The recording's frame times as compaction found them, read on the compaction's thread.
    struct Before {
        std::mutex m;
        fs::path folder;
        std::optional<base::Result<std::vector<double>>> times;
    };
    auto before = std::make_shared<Before>();
    App app{settings::Settings{}, [before] {
        std::lock_guard lock(before->m);
        before->times = capture_testing::frame_times(before->folder / "screen.mov");
    }};
    ASSERT_TRUE(app.window);
    ASSERT_TRUE(drive::click(*app.window, ".kit-toolbar button.kit-record"));
    // The trip away from the button goes on while the recording starts, and 1.5 s into it.
    keep_moving({640, 500}, [&] { return is<views::status::Recording>(app.state->status.peek()); }, 1500ms);
    ASSERT_TRUE(wait_until([&] { return is<views::status::Recording>(app.state->status.peek()); }))
        << app.state->notice.peek().value_or("");
    EXPECT_EQ(app.label(), "Stop");
    fs::path folder = app.recording_dir();
    {
        std::lock_guard lock(before->m);
        before->folder = folder;
    }
    pause_for(1000ms);
    // The pulsing button keeps its white text, and the part of the toolbar the wider Record
    // button covered is painted again: the gap left of the Stop button in the toolbar's colour.
    auto colour = drive::query(*app.window, "getComputedStyle(document.querySelector('.kit-record')).color");
    ASSERT_TRUE(colour && colour->is_string());
    EXPECT_EQ(colour->get<std::string>(), "rgb(255, 255, 255)");
    auto button = drive::area_of(*app.window, ".kit-toolbar button.kit-record");
    auto toolbar = drive::area_of(*app.window, ".kit-toolbar");
    ASSERT_TRUE(button && toolbar);
    const drive::Area gap{button->x - 8, button->y + button->height / 4, 6, button->height / 2};
    drive::Colour beside{}, bar{};
    auto shot = drive::screenshot_until(*app.window, "recording_window.png", [&](const drive::Picture& p) {
        beside = drive::dominant_colour(p, gap);
        bar = drive::dominant_colour(p, *toolbar);
        return beside == bar;
    });
    ASSERT_TRUE(shot) << shot.error().text;
    EXPECT_EQ(drive::text_of(beside), drive::text_of(bar)) << "stale paint left of the Stop button";
    pause_for(1000ms);

    auto stop = drive::centre_of(*app.window, ".kit-toolbar button.kit-record");
    ASSERT_TRUE(stop);
    glide({640, 500}, *stop, 800ms);
    person_click(*stop);
    ASSERT_TRUE(wait_until([&] { return app.status_is_idle(); }, 60s));
    // The person's Record asks for the microphone: a machine without one (or without a sound
    // server, as here) is told so with the take, and nothing else went wrong.
    if (const auto& notice = app.state->notice.peek())
        EXPECT_TRUE(notice->starts_with("No microphone was found")) << *notice;
    // A machine busy with other work may have left frames out, and then says so with the take.
    for (const auto& [take, text] : app.state->take_notes.peek()) {
        EXPECT_EQ(take, folder);
        EXPECT_TRUE(text.starts_with("The computer was too busy to keep every frame: ")) << text;
    }
    EXPECT_TRUE(drive::wait_for(*app.window, "document.querySelector('.kit-record').textContent === 'Record'"));

    for (auto name : {"screen.mov", "events.json", "project.json"}) EXPECT_TRUE(fs::exists(folder / name)) << name;
    ASSERT_FALSE(app.state->takes.peek().empty());
    EXPECT_EQ(app.state->takes.peek()[0].dir, folder);
    EXPECT_EQ(app.state->selected.peek(), folder);
    std::string name = folder.filename().string();
    EXPECT_TRUE(drive::wait_for(*app.window, "document.querySelector('.sidebar').textContent.includes('" + name + "')"));
    EXPECT_TRUE(drive::wait_for(*app.window, "!document.querySelector('main.main p.empty')"));

    auto project = quillora_core::project::Project::load(folder / "project.json");
    ASSERT_TRUE(project) << project.error().text;
    auto log = quillora_core::events::parse(base::files::read(folder / "events.json").value_or(""));
    ASSERT_TRUE(log) << log.error().text;
    // The click on Stop is none of the take's clicks; it came where the pointer's trip to the
    // button ended.
    EXPECT_TRUE(log->clicks.empty()) << log->clicks.size() << " clicks";
    ASSERT_FALSE(log->cursor.empty());
    size_t arrived = log->cursor.size() - 1;
    while (arrived > 0 && log->cursor[arrived - 1].x == log->cursor.back().x &&
           log->cursor[arrived - 1].y == log->cursor.back().y)
        --arrived;
    double stop_click = log->cursor[arrived].t;
    ASSERT_FALSE(project->removed.empty());
    // The start up to the end of the pointer's first movement.
    EXPECT_EQ(project->removed[0].first, 0);
    EXPECT_GT(project->removed[0].second, 0.5);
    EXPECT_LE(project->removed[0].second, 3.0);
    // Nothing from the Stop click on is kept: the trip to the button is cut, unless the movie
    // (behind on a loaded machine) ended before the click anyway.
    double kept_end = project->removed.size() == 2 ? project->removed[1].first : project->duration;
    EXPECT_LE(kept_end, stop_click);
    if (project->removed.size() == 2) {
        EXPECT_DOUBLE_EQ(project->removed[1].second, project->duration);
    }
    EXPECT_LE(project->removed.size(), 2u);

    ASSERT_TRUE(window_tests::wait_for_compaction([&] { return app.state->compacting.peek().empty(); }, folder))
        << "compaction stopped making progress";
    EXPECT_FALSE(app.state->work_note.peek()) << *app.state->work_note.peek();
    auto probed = capture_testing::probe(folder / "screen.mov");
    ASSERT_TRUE(probed) << probed.error().text;
    ASSERT_GT(probed->frames, 0);
    // Compaction keeps every frame at its time.
    std::vector<double> recorded;
    {
        std::lock_guard lock(before->m);
        ASSERT_TRUE(before->times) << "compaction ran without the hook";
        ASSERT_TRUE(*before->times) << before->times->error().text;
        recorded = **before->times;
    }
    auto compacted = capture_testing::frame_times(folder / "screen.mov");
    ASSERT_TRUE(compacted) << compacted.error().text;
    ASSERT_EQ(compacted->size(), recorded.size());
    ASSERT_FALSE(recorded.empty());
    for (size_t i = 0; i < recorded.size(); ++i) ASSERT_NEAR((*compacted)[i], recorded[i], 0.001) << "frame " << i;
    // Only the last frame's length may change: the recording gives it about a grab step (or the
    // last gap), the encoder at most the movie's average step (its length over its frames), which
    // is longer the more frames a busy machine left out. The take's length is ffmpeg's to the
    // hundredth, the compacted movie's to the millisecond.
    const double average_step = project->duration / double(probed->frames);
    const double rounding = 0.005 + 0.001;
    // The last frame still lasts: at least half the shorter of its own length and the average
    // step (the encoder's last step comes out a few milliseconds short of it on a busy machine).
    const double last = project->duration - recorded.back();
    EXPECT_GE(probed->duration, recorded.back() + 0.5 * std::min(last, average_step))
        << probed->frames << " frames, the last " << last << " s, average " << average_step << ", gap before "
        << (recorded.size() > 1 ? recorded.back() - recorded[recorded.size() - 2] : 0.0) << ", take " << project->duration;
    EXPECT_LE(probed->duration, project->duration + average_step + rounding) << probed->frames << " frames";
}

// A click of the person's own on the screen 0.8 s before the click on the window's Stop, 198 px
// from it, is the take's: only the click on Stop is left out, as no tray's menu was used, and the
// kept range keeps the click.
TEST(RecordingWindow, APersonsClickJustBeforeTheWindowsStopStays) {
    App app{settings::Settings{}};
    ASSERT_TRUE(app.window);
    ASSERT_TRUE(drive::click(*app.window, ".kit-toolbar button.kit-record"));
    ASSERT_TRUE(wait_until([&] { return is<views::status::Recording>(app.state->status.peek()); }))
        << app.state->notice.peek().value_or("");
    fs::path folder = app.recording_dir();
    auto stop = drive::centre_of(*app.window, ".kit-toolbar button.kit-record");
    auto stop_in_page = drive::area_of(*app.window, ".kit-toolbar button.kit-record");
    ASSERT_TRUE(stop && stop_in_page);
    // Straight below the Stop, on a part of the window that takes no click.
    const ui::host::Point mine{stop->x, stop->y + 198};
    const double page_x = stop_in_page->x + stop_in_page->width / 2.0;
    const double page_y = stop_in_page->y + stop_in_page->height / 2.0 + 198;
    auto target = drive::query(*app.window, "(() => { const e = document.elementFromPoint(" + std::to_string(page_x) +
                                                ", " + std::to_string(page_y) + "); return !!e && "
                                                "!e.closest('button, a, input, select, textarea, [tabindex]'); })()");
    ASSERT_TRUE(target && target->is_boolean() && target->get<bool>()) << "the click would land on a control";

    glide({640, 700}, mine, 600ms);
    pause_for(300ms);
    person_click(mine);
    // The pointer stands a moment, then goes for the Stop: the trip to it begins after the click.
    pause_for(300ms);
    glide(mine, *stop, 400ms);
    person_click(*stop);
    ASSERT_TRUE(wait_until([&] { return app.status_is_idle(); }, 60s));

    auto log = quillora_core::events::parse(base::files::read(folder / "events.json").value_or(""));
    ASSERT_TRUE(log) << log.error().text;
    // The whole screen is recorded: fractions of 1280 × 1024 pixels.
    ASSERT_EQ(log->clicks.size(), 1u) << "the person's click was left out, or the Stop's kept";
    const auto& click = log->clicks[0];
    EXPECT_NEAR(click.x * 1280, mine.x, 3);
    EXPECT_NEAR(click.y * 1024, mine.y, 3);
    auto project = quillora_core::project::Project::load(folder / "project.json");
    ASSERT_TRUE(project) << project.error().text;
    double kept_end = project->duration;
    for (auto& [from, to] : project->removed)
        if (from > 0) kept_end = std::min(kept_end, from);
    // Up to the click at least, unless the movie (behind on a loaded machine) ended before it.
    EXPECT_GE(kept_end, std::min(click.t, project->duration));
}

namespace {

// The mean colour of an area of a picture.
std::array<double, 3> mean_colour(const drive::Picture& p, drive::Area a) {
    std::array<double, 3> sum{};
    long n = 0;
    for (int y = std::max(a.y, 0); y < std::min(a.y + a.height, p.height); ++y)
        for (int x = std::max(a.x, 0); x < std::min(a.x + a.width, p.width); ++x, ++n) {
            auto c = p.at(x, y);
            for (size_t i = 0; i < 3; ++i) sum[i] += c[i];
        }
    for (auto& v : sum) v = n ? v / double(n) : 0;
    return sum;
}

bool red(const std::array<double, 3>& c) { return c[0] > 160 && c[1] < 90 && c[2] < 90; }

std::string colour_text(const std::array<double, 3>& c) {
    return "rgb(" + std::to_string(int(c[0])) + ", " + std::to_string(int(c[1])) + ", " + std::to_string(int(c[2])) + ")";
}

// The card's middle and a strip along each of its four edges, where bars would show.
std::vector<drive::Area> card_parts(const drive::Area& card) {
    const int w = card.width, h = card.height, sx = std::max(2, w / 12), sy = std::max(2, h / 12);
    return {{card.x + w / 4, card.y + h / 4, w / 2, h / 2},
            {card.x + sx, card.y + h / 4, sx, h / 2},
            {card.x + w - 2 * sx, card.y + h / 4, sx, h / 2},
            {card.x + w / 4, card.y + sy, w / 2, sy},
            {card.x + w / 4, card.y + h - 2 * sy, w / 2, sy}};
}

// The stage's card shows the red picture that was recorded, from edge to edge.
bool card_shows_red(const drive::Picture& p, const drive::Area& card, std::string& seen) {
    seen.clear();
    bool all = true;
    for (const auto& part : card_parts(card)) {
        auto c = mean_colour(p, part);
        seen += colour_text(c) + " ";
        all = all && red(c);
    }
    return all;
}

}  // namespace

// A take opened within a second of Stop shows the recorded picture at once (not black, no bars)
// while its compaction runs, plays from there, and the compacted file taking the recording's
// place changes nothing the person sees: the picture stays and the playing goes on.
TEST(RecordingWindow, ATakeJustRecordedShowsItsPictureAndTheCompactedFileChangesNothing) {
    // Below the window, so nothing of it covers the window's pictures.
    auto picture = capture_testing::open_picture(40, 850, 320, 160);
    ASSERT_TRUE(picture) << picture.error().text;
    ASSERT_TRUE(capture_testing::show(*picture, "red"));
    std::atomic<bool> compact{false};
    settings::Settings s;
    s.source = settings::SourceKind::Window;
    // The compaction waits for the test, at most two minutes.
    App app{s, [&] {
                for (int i = 0; i < 1200 && !compact.load(); ++i) std::this_thread::sleep_for(100ms);
            }};
    ASSERT_TRUE(app.window);
    app.state->chosen_window.set(picture->window_id);
    ASSERT_TRUE(drive::click(*app.window, ".kit-toolbar button.kit-record"));
    ASSERT_TRUE(wait_until([&] { return is<views::status::Recording>(app.state->status.peek()); }))
        << app.state->notice.peek().value_or("");
    const fs::path folder = app.recording_dir();
    pause_for(4000ms);
    ASSERT_TRUE(drive::click(*app.window, ".kit-toolbar button.kit-record"));
    const auto stopped = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_until([&] { return app.state->selected.peek() == folder; }, 60s))
        << app.state->notice.peek().value_or("");
    ASSERT_TRUE(drive::wait_for(*app.window, "!!document.querySelector('.editor #tw-stage') && !!window.tw?.track"));
    std::printf("The take opened %.2f s after Stop.\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count());
    ASSERT_TRUE(app.state->compacting.peek().contains(folder));

    auto card = drive::area_of(*app.window, "#tw-content");
    ASSERT_TRUE(card) << card.error().text;
    std::string seen;
    auto shot = drive::screenshot_until(*app.window, "just_recorded.png",
                                        [&](const drive::Picture& p) { return card_shows_red(p, *card, seen); }, 10s);
    ASSERT_TRUE(shot) << shot.error().text;
    EXPECT_TRUE(card_shows_red(*shot, *card, seen)) << "the card, middle and edges: " << seen;
    EXPECT_TRUE(app.state->compacting.peek().contains(folder));

    // Played while the compacted file takes the recording's place.
    ASSERT_TRUE(drive::query(*app.window, "window.tw.toggle(), true"));
    ASSERT_TRUE(drive::wait_for(*app.window, "window.tw.sent.playing === true"));
    EXPECT_TRUE(drive::wait_for(*app.window, "window.tw.sent.t > 0.5", 10s)) << "the take doesn't play while it is compacted";
    EXPECT_TRUE(app.state->compacting.peek().contains(folder));
    ASSERT_TRUE(drive::query(*app.window, "(v => (window.seen = {video: v, t: v.currentTime}, true))"
                                          "(document.getElementById('tw-video'))"));
    compact = true;
    ASSERT_TRUE(window_tests::wait_for_compaction([&] { return app.state->compacting.peek().empty(); }, folder));
    EXPECT_FALSE(app.state->work_note.peek()) << *app.state->work_note.peek();
    ASSERT_FALSE(fs::exists(folder / ".compacting.mov"));
    // The same video, not loaded again, where the playing took it: the stage was not built again.
    const std::string video = "document.getElementById('tw-video')";
    EXPECT_TRUE(drive::wait_for(*app.window, "window.seen.video === " + video + " && !" + video + ".error && " + video +
                                                 ".currentTime >= window.seen.t", 5s))
        << drive::query(*app.window, "(v => ({same: v === window.seen.video, t: v.currentTime, was: window.seen.t}))(" +
                                         video + ")")->dump();
    shot = drive::screenshot_until(*app.window, "compacted.png",
                                   [&](const drive::Picture& p) { return card_shows_red(p, *card, seen); }, 10s);
    ASSERT_TRUE(shot) << shot.error().text;
    EXPECT_TRUE(card_shows_red(*shot, *card, seen)) << "the card, middle and edges: " << seen;
}

namespace {

// The pid of the running recording's ffmpeg that grabs the screen, or of the one that writes its
// "screen.mov"; 0 when there is none.
int recording_ffmpeg(const fs::path& folder, bool grabber) {
    for (int pid : capture_testing::children_named(::getpid(), "ffmpeg")) {
        const std::string line = capture_testing::command_line(pid);
        bool grabs = line.find("x11grab") != std::string::npos;
        bool writes = line.find((folder / "screen.mov").string()) != std::string::npos;
        if (grabber ? grabs : writes) return pid;
    }
    return 0;
}

}  // namespace

// The grabber killed in one recording and the encoder in the next (a display that goes away
// ends the grab the same way): each recording ends at once without a stop, the window says
// why, and the take opens with what was written.
TEST(RecordingWindow, ARecorderThatEndsByItselfEndsTheRecordingAndTheTakeOpens) {
    App app{settings::Settings{}};
    ASSERT_TRUE(app.window);
    for (bool grabber : {true, false}) {
        SCOPED_TRACE(grabber ? "the grabber killed" : "the encoder killed");
        ASSERT_TRUE(drive::click(*app.window, ".kit-toolbar button.kit-record"));
        ASSERT_TRUE(wait_until([&] { return is<views::status::Recording>(app.state->status.peek()); }, 60s))
            << app.state->notice.peek().value_or("");
        const fs::path folder = app.recording_dir();
        // Whole fragments of the movie on the disk: two seconds of frames.
        ASSERT_TRUE(wait_until(
            [&] {
                auto written = capture_testing::brightness(folder / "screen.mov");
                return written && written->size() >= 60u;
            },
            30s));
        int pid = recording_ffmpeg(folder, grabber);
        ASSERT_GT(pid, 0);
        auto killed = std::chrono::steady_clock::now();
        ::kill(pid, SIGKILL);
        ASSERT_TRUE(wait_until([&] { return !is<views::status::Recording>(app.state->status.peek()); }, 20s));
        double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
        std::printf("%s: the window left \"recording\" %.2f s after the kill\n", grabber ? "grabber" : "encoder", after);
        ASSERT_TRUE(wait_until([&] { return app.status_is_idle(); }, 60s));
        const auto& notice = app.state->notice.peek();
        ASSERT_TRUE(notice);
        EXPECT_TRUE(notice->starts_with("The recording stopped early: ")) << *notice;
        // The recorder that ended first, in the program's words: the encoder's end breaks the
        // grab's pipe, which is not what the person reads.
        EXPECT_NE(notice->find(grabber ? "the screen grab was killed by signal 9" : "the video encoder was killed by signal 9"),
                  std::string::npos)
            << *notice;
        EXPECT_EQ(notice->find("pipe"), std::string::npos) << *notice;
        EXPECT_TRUE(drive::wait_for(*app.window, "document.querySelector('nav.sidebar > p.error')?.textContent"
                                                 ".startsWith('The recording stopped early: ')"));
        EXPECT_TRUE(drive::wait_for(*app.window, "document.querySelector('.kit-record').textContent === 'Record'"));

        // The take is saved with what was written, selected and opened.
        EXPECT_EQ(app.state->selected.peek(), folder);
        auto project = quillora_core::project::Project::load(folder / "project.json");
        ASSERT_TRUE(project) << project.error().text;
        EXPECT_GE(project->duration, 0.9);
        EXPECT_TRUE(drive::wait_for(*app.window, "!!document.querySelector('.editor #tw-stage')", 30s));
        EXPECT_TRUE(drive::wait_for(*app.window, "document.getElementById('tw-video')?.readyState >= 1", 60s));
        ASSERT_TRUE(window_tests::wait_for_compaction([&] { return app.state->compacting.peek().empty(); }, folder))
            << "compaction stopped making progress";
        EXPECT_FALSE(app.state->work_note.peek()) << *app.state->work_note.peek();
        // The compacted movie plays as long; its last frame may last a step or a standstill more.
        auto probed = capture_testing::probe(folder / "screen.mov");
        ASSERT_TRUE(probed) << probed.error().text;
        EXPECT_NEAR(probed->duration, project->duration, 0.5);
    }
}

TEST(RecordingWindow, AreaIsDraggedInThePickerOrCancelled) {
    settings::Settings s;
    s.source = settings::SourceKind::Area;
    App app{s};
    ASSERT_TRUE(app.window);
    ASSERT_TRUE(drive::click(*app.window, ".kit-toolbar button.kit-record"));
    ASSERT_TRUE(wait_until([&] { return app.pickers.size() == 1 && ui::host::page_ready(*app.pickers[0]); }));
    auto& picker = *app.pickers[0];
    EXPECT_EQ(ui::host::title(picker), "Choose the area to record");
    EXPECT_FALSE(ui::host::decorated(picker));
    EXPECT_FALSE(ui::host::resizable(picker));
    EXPECT_TRUE(ui::host::always_on_top(picker));
    EXPECT_EQ(ui::host::inner_size(picker).x, 1280);
    EXPECT_EQ(ui::host::inner_size(picker).y, 1024);
    EXPECT_TRUE(ui::host::transparent(picker));
    ASSERT_TRUE(drive::wait_for(picker, "document.activeElement && document.activeElement.classList.contains('picker')"));

    ASSERT_NO_FATAL_FAILURE(press_and_drag_320_by_240());
    ASSERT_TRUE(drive::wait_for(picker, "document.querySelector('.selection .size')?.textContent === '320 \u00D7 240'"));
    // No compositing manager here, so nothing shows through the selection: it is black inside,
    // without the edges of the smaller rectangles it was on the way.
    auto clear = [](const drive::Picture& p) {
        for (int x = 205; x <= 515; ++x) {
            auto [r, g, b] = p.at(x, 285);
            if (r + g + b >= 96) return false;
        }
        return true;
    };
    auto shot = drive::screenshot_until(picker, "area_picker.png", clear);
    ASSERT_TRUE(shot) << shot.error().text;
    for (int x = 205; x <= 515; ++x) {
        auto [r, g, b] = shot->at(x, 285);
        ASSERT_LT(r + g + b, 96) << "a trail at " << x << ", 285";
    }
    ASSERT_TRUE(drive::left_button(false));
    ASSERT_TRUE(wait_until([&] { return ui::host::closed(picker); }));
    ASSERT_TRUE(wait_until([&] { return is<views::status::Recording>(app.state->status.peek()); }))
        << app.state->notice.peek().value_or("");
    EXPECT_FALSE(app.state->choosing_area.peek());
    fs::path folder = app.recording_dir();
    pause_for(1000ms);
    ASSERT_TRUE(drive::click(*app.window, ".kit-toolbar button.kit-record"));
    ASSERT_TRUE(wait_until([&] { return app.status_is_idle(); }));
    auto probed = capture_testing::probe(folder / "screen.mov");
    ASSERT_TRUE(probed) << probed.error().text;
    EXPECT_EQ(probed->width, 320);
    EXPECT_EQ(probed->height, 240);

    // Escape on a new picker: nothing is recorded, and Record opens the picker again.
    auto takes = app.state->takes.peek().size();
    ASSERT_TRUE(drive::click(*app.window, ".kit-toolbar button.kit-record"));
    ASSERT_TRUE(wait_until([&] { return app.pickers.size() == 2 && ui::host::page_ready(*app.pickers[1]); }));
    ASSERT_TRUE(drive::wait_for(*app.pickers[1], "document.activeElement?.classList.contains('picker')"));
    ASSERT_TRUE(drive::press("Escape"));
    ASSERT_TRUE(wait_until([&] { return ui::host::closed(*app.pickers[1]); }));
    ASSERT_TRUE(wait_until([&] { return !app.state->choosing_area.peek(); }));
    EXPECT_TRUE(app.status_is_idle());
    EXPECT_EQ(app.state->takes.peek().size(), takes);
    ASSERT_TRUE(drive::click(*app.window, ".kit-toolbar button.kit-record"));
    ASSERT_TRUE(wait_until([&] { return app.pickers.size() == 3 && ui::host::page_ready(*app.pickers[2]); }));
    ASSERT_TRUE(drive::wait_for(*app.pickers[2], "document.activeElement?.classList.contains('picker')"));
    ASSERT_TRUE(drive::press("Escape"));
    EXPECT_TRUE(wait_until([&] { return !app.state->choosing_area.peek(); }));
}

// At a desktop scale of 2 the page counts points and the capture the display's pixels: the area
// the picker answers is the rectangle dragged, in pixels. GTK reads the scale once, at its
// start, so the test runs again in a program of its own with GDK_SCALE=2.
TEST(RecordingWindow, AreaAtDesktopScaleTwoIsTheDraggedPixels) {
    const char* scale = std::getenv("GDK_SCALE");
    if (!scale || std::string(scale) != "2") {
        base::process::Command again;
        again.argv = {fs::read_symlink("/proc/self/exe").string(),
                      "--gtest_filter=RecordingWindow.AreaAtDesktopScaleTwoIsTheDraggedPixels"};
        again.env = {{"GDK_SCALE", "2"}};
        again.timeout = 240s;
        auto ran = base::process::run(again);
        ASSERT_TRUE(ran) << ran.error().text;
        EXPECT_EQ(ran->code, 0) << ran->output << ran->error;
        return;
    }
    area_picker::Areas areas;
    auto opened = area_picker::open(areas);
    ASSERT_TRUE(opened) << opened.error().text;
    auto& picker = **opened;
    ASSERT_TRUE(wait_until([&] { return ui::host::page_ready(picker); }));
    EXPECT_EQ(ui::host::scale_factor(picker), 2);
    ASSERT_TRUE(drive::wait_for(picker, "document.activeElement?.classList.contains('picker')"));
    ASSERT_NO_FATAL_FAILURE(press_and_drag_320_by_240());
    // 320 × 240 pixels are 160 × 120 points on the page.
    ASSERT_TRUE(drive::wait_for(picker, "document.querySelector('.selection .size')?.textContent === '160 \u00D7 120'"));
    ASSERT_TRUE(drive::left_button(false));
    std::optional<area_picker::Answer> sent;
    ASSERT_TRUE(wait_until([&] { return (sent = areas.try_receive()).has_value(); }));
    ASSERT_TRUE(*sent && **sent) << (*sent ? "none" : sent->error().text);
    const auto& area = ***sent;
    EXPECT_NEAR(area.x, 200, 2);
    EXPECT_NEAR(area.y, 150, 2);
    EXPECT_NEAR(area.width, 320, 2);
    EXPECT_NEAR(area.height, 240, 2);
}

TEST(RecordingWindow, WindowWithSystemSoundHasItMixedIn) {
    auto server = capture_testing::start_sound_server();
    ASSERT_TRUE(server) << server.error().text;
    capture_testing::Feeder feeder((*server)->feed);
    auto picture = capture_testing::open_picture(700, 300, 320, 240);
    ASSERT_TRUE(picture) << picture.error().text;
    settings::Settings s;
    s.source = settings::SourceKind::Window;
    s.system_audio = true;
    App app{s};
    ASSERT_TRUE(app.window);
    app.state->chosen_window.set(picture->window_id);
    ASSERT_TRUE(drive::click(*app.window, ".kit-toolbar button.kit-record"));
    ASSERT_TRUE(wait_until([&] { return is<views::status::Recording>(app.state->status.peek()); }))
        << app.state->notice.peek().value_or("");
    fs::path folder = app.recording_dir();
    // A second of tone and a second after it, so a loaded sound server still delivers it.
    auto played = capture_testing::play_tone(1.0);
    ASSERT_TRUE(played) << played.error().text;
    base::process::wait(*played);
    pause_for(1000ms);
    ASSERT_TRUE(drive::click(*app.window, ".kit-toolbar button.kit-record"));
    ASSERT_TRUE(wait_until([&] { return app.state->selected.peek() == folder; }))
        << app.state->notice.peek().value_or("") << app.state->work_note.peek().value_or("");
    EXPECT_TRUE(app.status_is_idle());
    EXPECT_FALSE(fs::exists(folder / "sound.mov"));
    EXPECT_FALSE(app.state->work_note.peek()) << *app.state->work_note.peek();
    // The microphone's track, then the computer's.
    auto sound = capture_testing::sound_track(folder / "screen.mov", 2);
    ASSERT_TRUE(sound) << sound.error().text;
    bool loud = std::any_of(sound->begin(), sound->end(), [](int16_t v) { return std::abs(v) > 2000; });
    EXPECT_TRUE(loud) << "the tone is missing from screen.mov";
    ASSERT_TRUE(window_tests::wait_for_compaction([&] { return app.state->compacting.peek().empty(); }, folder));
}

namespace {

// The window as the holder of the single instance: it recovers a killed take it opens.
struct RecoversHere {
    RecoversHere() { takes::RECOVERS.store(true); }
    ~RecoversHere() { takes::RECOVERS.store(false); }
};

std::optional<ino_t> inode_of(const fs::path& file) {
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return st.st_ino;
}

}  // namespace

// The take being recorded gets its row when the list is read again meanwhile (after an import,
// say). The row says it is recording, and opening it runs no recovery: no project is made from
// the video so far, and the system sound recorded beside it stays in "sound.mov", unmixed. Once
// the recording is saved, the take opens.
TEST(RecordingWindow, TheTakeBeingRecordedOpensOnceItIsSaved) {
    auto server = capture_testing::start_sound_server();
    ASSERT_TRUE(server) << server.error().text;
    capture_testing::Feeder feeder((*server)->feed);
    auto picture = capture_testing::open_picture(700, 300, 320, 240);
    ASSERT_TRUE(picture) << picture.error().text;
    settings::Settings s;
    s.source = settings::SourceKind::Window;
    s.system_audio = true;
    App app{s};
    ASSERT_TRUE(app.window);
    RecoversHere recovers;
    app.state->chosen_window.set(picture->window_id);
    ASSERT_TRUE(drive::click(*app.window, ".kit-toolbar button.kit-record"));
    ASSERT_TRUE(wait_until([&] { return is<views::status::Recording>(app.state->status.peek()); }))
        << app.state->notice.peek().value_or("");
    const fs::path folder = app.recording_dir();
    ASSERT_TRUE(wait_until(
        [&] {
            std::error_code ec;
            return fs::file_size(folder / "screen.mov", ec) > 0 && !ec && fs::exists(folder / "sound.mov");
        },
        30s));
    const auto sound = inode_of(folder / "sound.mov");

    app.state->takes.set(takes::list(window_tests::environment().library));
    ASSERT_TRUE(drive::wait_for(*app.window,
                                "document.querySelector('.sidebar ul.takes li .meta')?.textContent"
                                ".startsWith('recording\u2026')"));
    ASSERT_TRUE(drive::click(*app.window, ".sidebar ul.takes li .name"));
    ASSERT_TRUE(drive::wait_for(*app.window,
                                "document.querySelector('main.main')?.textContent.includes('being recorded')"));
    // Long enough for the editor to look at the take a few times.
    pause_for(2000ms);
    EXPECT_FALSE(fs::exists(folder / "project.json"));
    EXPECT_EQ(inode_of(folder / "sound.mov"), sound) << "the sound so far was mixed in or replaced";
    EXPECT_FALSE(fs::exists(folder / ".mixing.mov"));
    EXPECT_TRUE(is<views::status::Recording>(app.state->status.peek()));

    ASSERT_TRUE(drive::click(*app.window, ".kit-toolbar button.kit-record"));
    ASSERT_TRUE(wait_until([&] { return app.status_is_idle(); }, 60s))
        << app.state->notice.peek().value_or("") << app.state->work_note.peek().value_or("");
    EXPECT_TRUE(fs::exists(folder / "project.json"));
    EXPECT_FALSE(fs::exists(folder / ".recording.lock"));
    EXPECT_EQ(app.state->selected.peek(), folder);
    EXPECT_TRUE(drive::wait_for(*app.window, "!!document.querySelector('.editor #tw-stage')", 30s));
    ASSERT_TRUE(window_tests::wait_for_compaction([&] { return app.state->compacting.peek().empty(); }, folder));
}

// A killed take whose sound can't be taken in opens without it, and the window says why, once:
// in its notice, which the take's own note doesn't repeat. "sound.mov" stays beside the picture.
TEST(RecordingWindow, ARecoveredTakeWhoseSoundCantBeTakenInSaysSo) {
    App app{settings::Settings{}};
    ASSERT_TRUE(app.window);
    RecoversHere recovers;
    const fs::path folder = window_tests::environment().library / "2026-01-01 10.00.00";
    fs::create_directories(folder);
    ASSERT_TRUE(test_support::fragmented_movie(folder / "screen.mov", "320x240"));
    ASSERT_TRUE(base::files::write_atomic(folder / "sound.mov", "cut off before its first fragment"));
    app.state->selected.set(folder);

    ASSERT_TRUE(wait_until([&] { return app.state->notice.peek().has_value(); }, 60s));
    const std::string note = *app.state->notice.peek();
    EXPECT_TRUE(note.starts_with("The recording was recovered without its sound: ")) << note;
    EXPECT_EQ(app.state->take_notes.peek(), (views::TakeNotes{{folder, note}}));
    EXPECT_TRUE(drive::wait_for(*app.window, "!!document.querySelector('.editor #tw-stage')", 30s));
    EXPECT_TRUE(drive::wait_for(*app.window, "[...document.querySelectorAll('nav.sidebar p')].filter(p => "
                                             "p.textContent.startsWith('The recording was recovered')).length === 1"));
    EXPECT_TRUE(fs::exists(folder / "project.json"));
    EXPECT_TRUE(fs::exists(folder / "sound.mov"));
    EXPECT_EQ(takes::claim_sound_note(folder), std::nullopt) << "told once";
}

// Two killed takes whose sound can't be taken in, found at one launch: each is told in its own
// note, which its row shows when it is selected, and neither reason is left untold.
TEST(RecordingWindow, EveryRecoveredTakeWhoseSoundCantBeTakenInIsToldInItsOwnNote) {
    RecoversHere recovers;
    const fs::path library = window_tests::environment().library;
    const std::vector<fs::path> folders{library / "2026-01-01 10.00.00", library / "2026-01-01 11.00.00"};
    App app{settings::Settings{}, {}, [&] {
                for (const auto& folder : folders) {
                    fs::create_directories(folder);
                    ASSERT_TRUE(test_support::fragmented_movie(folder / "screen.mov", "320x240"));
                    ASSERT_TRUE(base::files::write_atomic(folder / "sound.mov", "cut off before its first fragment"));
                }
            }};
    ASSERT_TRUE(app.window);
    ASSERT_TRUE(wait_until([&] { return app.state->take_notes.peek().size() == folders.size(); }, 90s))
        << app.state->notice.peek().value_or("") << " (" << app.state->take_notes.peek().size() << " take notes)";
    const auto notes = app.state->take_notes.peek();
    for (const auto& folder : folders) {
        SCOPED_TRACE(folder.filename().string());
        ASSERT_TRUE(notes.contains(folder));
        const std::string& note = notes.at(folder);
        EXPECT_TRUE(note.starts_with("The recording was recovered without its sound: ")) << note;
        EXPECT_TRUE(fs::exists(folder / "project.json"));
        EXPECT_TRUE(fs::exists(folder / "sound.mov"));
        EXPECT_EQ(takes::claim_sound_note(folder), std::nullopt) << "told once";
        // Said with the take: as the notice, or as the take's own note beside another notice.
        app.state->selected.set(folder);
        std::string quoted;
        base::json::append_string(quoted, note);
        EXPECT_TRUE(drive::wait_for(*app.window, "[...document.querySelectorAll('nav.sidebar p')].some(p => "
                                                 "p.textContent === " + quoted + ")"));
    }
}

// A take recorded while another stands open at 0:04 opens, once it is saved, at its own start:
// not at the other take's place, cut to its own length.
TEST(RecordingWindow, ATakeOpenedAsItIsSavedStartsAtItsOwnStart) {
    auto picture = capture_testing::open_picture(40, 850, 320, 160);
    ASSERT_TRUE(picture) << picture.error().text;
    ASSERT_TRUE(capture_testing::show(*picture, "red"));
    settings::Settings s;
    s.source = settings::SourceKind::Window;
    App app{s};
    ASSERT_TRUE(app.window);
    app.state->chosen_window.set(picture->window_id);
    auto& w = *app.window;
    // Records about `length` and answers the take, opened once it is saved.
    const auto record = [&](std::chrono::milliseconds length) -> fs::path {
        EXPECT_TRUE(drive::click(w, ".kit-toolbar button.kit-record"));
        EXPECT_TRUE(wait_until([&] { return is<views::status::Recording>(app.state->status.peek()); }))
            << app.state->notice.peek().value_or("");
        const fs::path folder = app.recording_dir();
        pause_for(length);
        EXPECT_TRUE(drive::click(w, ".kit-toolbar button.kit-record"));
        EXPECT_TRUE(wait_until([&] { return app.state->selected.peek() == folder; }, 60s))
            << app.state->notice.peek().value_or("");
        EXPECT_TRUE(drive::wait_for(w, "!!document.querySelector('.editor #tw-stage') && !!window.tw?.track &&"
                                       " document.getElementById('tw-video').readyState >= 1", 30s));
        return folder;
    };
    const std::string video = "document.getElementById('tw-video')";
    const fs::path first = record(6000ms);
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(drive::query(w, "window.tw.seek(4), true"));
    ASSERT_TRUE(drive::wait_for(w, "!" + video + ".seeking && Math.abs(" + video + ".currentTime - 4) < 0.05 &&"
                                   " document.getElementById('tw-time').textContent === '0:04'", 10s))
        << drive::query(w, video + ".currentTime")->dump();

    const fs::path next = record(2000ms);
    ASSERT_NE(next, first);
    // Long enough for a seek to the other take's place to be carried out.
    pause_for(1500ms);
    auto seen = drive::query(w, "(v => ({t: v.currentTime, time: document.getElementById('tw-time').textContent}))(" + video + ")");
    ASSERT_TRUE(seen && seen->is_object());
    EXPECT_LT((*seen)["t"].get<double>(), 0.1) << seen->dump();
    EXPECT_EQ((*seen)["time"].get<std::string>(), "0:00") << seen->dump();
    ASSERT_TRUE(window_tests::wait_for_compaction([&] { return app.state->compacting.peek().empty(); }, next));
}
