// A take played through in the real window, under a sound server of the test's own whose sink's
// monitor ffmpeg records: an edited take played to its end stops at the end of its last kept clip,
// silent, and plays again from its first kept moment; a take with two sound tracks is heard
// whole from its first Play.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <future>
#include <numbers>
#include <string>
#include <vector>

#include "app/editor/preview/tests/window/preview_export.h"
#include "app/editor/preview/tests/window/preview_stage.h"
#include "app/editor/preview/tests/window/sink_monitor.h"
#include "base/testing/temp_folder.h"
#include "capture/testing/sound_server.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"

using namespace std::chrono_literals;
namespace drive = ui::host::testing;
namespace fs = std::filesystem;
using quillora::editor::Doc;
using quillora::editor::Project;

namespace {

using preview_test::amplitude;
using preview_test::heard_level;
using preview_test::listen;
using preview_test::rate;

// The loudest 50 ms of the samples, in dB of full scale; -inf for silence.
double loudest(const std::vector<int16_t>& samples) {
    const size_t step = rate / 20;
    double most = 0;
    for (size_t at = 0; at + step <= samples.size(); at += step) {
        double sum = 0;
        for (size_t i = at; i < at + step; ++i) sum += double(samples[i]) * samples[i];
        most = std::max(most, sum / double(step));
    }
    return most > 0 ? 10 * std::log10(most / (32768.0 * 32768.0)) : -INFINITY;
}

const char* const video_state =
    "(v => JSON.stringify({t: v.currentTime, paused: v.paused, ended: v.ended, seeking: v.seeking, ready: v.readyState,"
    " muted: v.muted, tracks: v.audioTracks && v.audioTracks.length, src: v.currentSrc, sent: window.tw.sent,"
    " watch: window.tw.watch, resumeAt: window.tw.resumeAt, starting: window.tw.kit.starting(), told: window.told,"
    " time: document.getElementById('tw-time').textContent, beside: window.tw.beside,"
    " songs: [...window.tw.songs].map(([url, a]) => ({url: url.slice(-24), paused: a.paused, seeking: a.seeking,"
    " ready: a.readyState, t: a.currentTime, error: a.error && a.error.code}))}))(document.getElementById('tw-video'))";

std::string state_of(ui::host::Window& w) {
    auto state = drive::query(w, video_state, 10s);
    return state ? (state->is_string() ? state->get<std::string>() : state->dump()) : state.error().text;
}

double number_of(ui::host::Window& w, const std::string& expression) {
    auto v = drive::query(w, expression);
    return v && v->is_number() ? v->get<double>() : -1;
}

// A stage in a window 1000 × 700 under the sound server's speakers; the window goes with it.
struct SoundStage {
    std::optional<test_support::ScopedEnv> pulse;
    test_support::TempFolder take;
    std::shared_ptr<ui::host::Window> window;
    std::shared_ptr<std::optional<Doc>> doc = std::make_shared<std::optional<Doc>>();
    SoundStage() = default;
    SoundStage(const SoundStage&) = delete;
    SoundStage& operator=(const SoundStage&) = delete;
    ~SoundStage() {
        if (window) ui::host::close(*window);
    }
};

bool open_stage(SoundStage& stage, const Project& project, double seconds) {
    ui::WindowSettings window;
    window.title = "Preview";
    window.width = 1000;
    window.height = 700;
    auto log = std::make_shared<const preview_test::EventLog>(preview_test::pointer_path(seconds));
    auto opened = ui::host::open(
        window,
        ui::component(preview_test::WindowStage, preview_test::StageProps{stage.take.path, project, log, nullptr, false, stage.doc}),
        {});
    if (!opened) return false;
    stage.window = *opened;
    auto& w = *stage.window;
    // Every message the player sends, kept for the test to read.
    return ui::host::run_until([&] { return ui::host::page_ready(w); }, 30s) &&
           drive::wait_for(w, "!!(window.tw && window.tw.track && window.tw.send)", 30s) &&
           *drive::query(w, "(s => { window.told = []; window.tw.send = m => { if (m.kind !== 'tick') window.told.push(m.kind);"
                            " s(m); }; return true; })(window.tw.send)") == true &&
           preview_test::point_at_stage(w);
}

// A song of `hz` under `name` in the take.
bool make_song(const fs::path& file, int hz) {
    base::process::Command c;
    c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=frequency=" + std::to_string(hz) + ":duration=20",
              "-c:a", "libmp3lame", file.string()};
    c.timeout = 60s;
    auto done = base::process::run(c);
    return done && done->ok();
}

std::string server_name(const ::testing::TestParamInfo<quillora_capture::testing::Server>& info) {
    return info.param == quillora_capture::testing::Server::PipeWire ? "OnPipeWire" : "OnPulseAudio";
}

}  // namespace

class PreviewEnd : public ::testing::TestWithParam<quillora_capture::testing::Server> {};
class PreviewFirstPlay : public ::testing::TestWithParam<quillora_capture::testing::Server> {};

// A take whose last clip is removed, played at 1.5× with its pauses cut and a song to the
// recording's end, edited while it is open as a person and an assistant edit it (the song removed
// and added again, the speed and the pause cutting changed, a zoom changed by another program, an
// export), then played to its end five times: each time it stops at the end of the last kept clip
// and stays there paused and silent, nothing told of a playback that doesn't start, and the next
// Play starts it again from its first moment.
TEST_P(PreviewEnd, AnEditedTakePlayedToItsEndStopsThere) {
    auto server = quillora_capture::testing::start_sound_server(quillora_capture::testing::Outputs::Speakers, GetParam());
    ASSERT_TRUE(server) << server.error().text;
    SoundStage stage;
    stage.pulse.emplace("PULSE_SERVER", "unix:" + (*server)->socket.string());
    const fs::path& take = stage.take.path;
    // The recording as a take with the microphone and the computer's sound leaves it, compacted.
    ASSERT_TRUE(preview_test::make_take(take, 1920, 1080, 11.5, {500, 1000}));
    auto fixture = Project::load(fs::path(QUILLORA_SOURCE_DIR) / "app/editor/preview/tests/window/edited_take_project.json");
    ASSERT_TRUE(fixture) << fixture.error().text;
    const Project project = *fixture;
    ASSERT_EQ(project.music.size(), 1u);
    ASSERT_TRUE(make_song(take / project.music[0].file, 660));
    ASSERT_TRUE(project.save(take / "project.json"));
    ASSERT_TRUE(open_stage(stage, project, 11.5));
    auto& w = *stage.window;
    ASSERT_TRUE(*stage.doc);
    const Doc doc = **stage.doc;

    // The edits, each settled as the screen settles them, the page following each.
    const auto edit = [&](const std::function<void(Project&)>& change) {
        doc.change([&](Project& p) { change(p); return true; });
        ui::host::run_until([] { return false; }, 300ms);
    };
    edit([](Project& p) { p.music.clear(); });
    edit([&](Project& p) { p.music = project.music; });
    edit([](Project& p) { p.speed = 2; });
    edit([](Project& p) { p.speed = 1.5; });
    edit([](Project& p) { p.blanks->threshold_db = -45; });
    edit([](Project& p) { p.blanks->threshold_db = -60; });
    // Another program's zoom, taken in as the screen's reload loop takes it.
    Project outside = Project::load(take / "project.json").value();
    outside.zooms[2].scale = 2;
    ui::host::run_until([] { return false; }, 50ms);
    ASSERT_TRUE(outside.save(take / "project.json"));
    doc.reload_if_changed();
    ASSERT_EQ(doc.project.peek().zooms[2].scale, 2);
    test_support::TempFolder out;
    auto exported = std::async(std::launch::async, [&] { return preview_test::export_take(take, out / "take.mp4", 640); });
    ASSERT_TRUE(ui::host::run_until([&] { return exported.wait_for(0s) == std::future_status::ready; }, 180s));
    const auto export_error = exported.get();
    ASSERT_FALSE(export_error) << *export_error;

    const Project& edited = doc.project.peek();
    const double end = edited.splits.at(0);  // the end of the last kept clip
    ASSERT_TRUE(drive::wait_for(w, "window.tw.track && window.tw.track.speed === 1.5 && window.tw.music.length === 1", 30s));
    ASSERT_TRUE(drive::wait_for(w, "(v => v.readyState >= 2 && !v.seeking)(document.getElementById('tw-video'))", 60s))
        << state_of(w);
    const std::string end_text = "0:0" + std::to_string(int(edited.video_duration()));
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_TRUE(drive::press("space"));
        // From its first moment: the first round from where it was opened, the others from its end.
        ASSERT_TRUE(drive::wait_for(w, "window.tw.sent.playing === true && window.tw.sent.t < 3", 30s)) << state_of(w);
        ASSERT_TRUE(drive::wait_for(w, "window.tw.sent.playing === false", 60s)) << state_of(w);
        EXPECT_TRUE(drive::wait_for(w, "(v => v.paused && !v.seeking)(document.getElementById('tw-video'))", 10s))
            << state_of(w);
        const double t = number_of(w, "document.getElementById('tw-video').currentTime");
        std::printf("Round %d ended paused at %.3f s of recording (its last kept moment %.3f s).\n", round, t, end);
        EXPECT_NEAR(t, end, 0.05) << "not at the end of the last kept clip; " << state_of(w);
        EXPECT_TRUE(drive::wait_for(w, "document.getElementById('tw-time').textContent === '" + end_text + "'", 5s))
            << state_of(w);
        // Silent after it: nothing of the removed clip, the song or a restart is heard.
        const auto after = listen(2);
        const double level = loudest(after);
        std::printf("The loudest 50 ms in the 2 s after the end: %.1f dB.\n", level);
        EXPECT_LT(level, -50) << "sound after the end; " << state_of(w);
        // And it stays so: nothing counts the end as a playback that doesn't start.
        EXPECT_EQ(*drive::query(w, "window.tw.sent.playing || !document.getElementById('tw-video').paused"), false)
            << state_of(w);
        EXPECT_EQ(*drive::query(w, "window.told.length"), 0) << state_of(w);
    }
}

INSTANTIATE_TEST_SUITE_P(PreviewWindow, PreviewEnd,
                         ::testing::Values(quillora_capture::testing::Server::PulseAudio,
                                           quillora_capture::testing::Server::PipeWire),
                         server_name);

// A large take's copy, whose one sound track mixes the recording's (the page's media player plays
// only a movie's first), takes seconds to make: its picture is copied too. Opened without it and
// played at once, the take is heard whole from its first Play, and moves within 2 s of Space. The
// copy is made slow here as a take of several hundred megabytes makes it: an ffmpeg first on the
// path waits 6 s before it copies a picture.
TEST_P(PreviewFirstPlay, ATwoTrackTakePlayedAtOnceIsHeardWholeFromItsFirstPlay) {
    auto server = quillora_capture::testing::start_sound_server(quillora_capture::testing::Outputs::Speakers, GetParam());
    ASSERT_TRUE(server) << server.error().text;
    SoundStage stage;
    stage.pulse.emplace("PULSE_SERVER", "unix:" + (*server)->socket.string());
    auto project = preview_test::make_take(stage.take.path, 640, 360, 16, {500, 1000});
    ASSERT_TRUE(project);
    test_support::TempFolder tools;
    {
        std::ofstream slow(tools / "ffmpeg");
        slow << "#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = copy ] && sleep 6 && break; done\nexec /usr/bin/ffmpeg \"$@\"\n";
    }
    fs::permissions(tools / "ffmpeg", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    test_support::ScopedEnv slow_path("PATH", tools.path.string() + ":" + (path ? path : "/usr/bin:/bin"));

    ASSERT_TRUE(open_stage(stage, *project, 16));
    auto& w = *stage.window;
    ASSERT_TRUE(*drive::query(w, "(() => { window.pressedAt = null; window.movedAt = null;"
                                 " document.addEventListener('keydown', () => { if (window.pressedAt === null) window.pressedAt = performance.now(); }, true);"
                                 " const s = window.tw.send; window.tw.send = m => {"
                                 " if (m.kind === 'tick' && m.playing && m.t > 0.1 && window.pressedAt !== null) window.movedAt = window.movedAt ?? performance.now();"
                                 " s(m); }; return true; })()") == true);
    // Space half a second after the take came up: its copy is still being made.
    ui::host::run_until([] { return false; }, 500ms);
    ASSERT_TRUE(drive::press("space"));
    const auto heard = listen(2.5);
    ASSERT_TRUE(drive::wait_for(w, "window.movedAt !== null", 30s)) << state_of(w);
    const double first_motion = number_of(w, "(window.movedAt - window.pressedAt) / 1000");
    const double low = amplitude(heard, 500), high = amplitude(heard, 1000);
    std::printf("Played at once: the clock moved %.2f s after Space; the output held 500 Hz at %.3f and 1000 Hz at %.3f"
                " of full scale (%.1f and %.1f dB).\n",
                first_motion, low, high, 20 * std::log10(low), 20 * std::log10(high));
    EXPECT_GT(low, heard_level) << "the first track: " << state_of(w);
    EXPECT_GT(high, heard_level) << "the second track: " << state_of(w);
    EXPECT_LE(first_motion, 2) << state_of(w);
    EXPECT_EQ(*drive::query(w, "document.getElementById('tw-video').audioTracks.length"), 2)
        << "the copy came before the first Play; the test didn't play the take without it";
    // And on: still both, the picture and its sound at one time.
    const auto later = listen(2);
    std::printf("Later in the first play: 500 Hz at %.3f, 1000 Hz at %.3f.\n", amplitude(later, 500), amplitude(later, 1000));
    EXPECT_GT(amplitude(later, 500), heard_level) << state_of(w);
    EXPECT_GT(amplitude(later, 1000), heard_level) << state_of(w);
    ASSERT_TRUE(drive::press("space"));
    ASSERT_TRUE(drive::wait_for(w, "window.tw.sent.playing === false", 30s)) << state_of(w);
    // Paused, the copy takes the recording's place and the sound beside it goes: both still heard.
    ASSERT_TRUE(drive::wait_for(w, "(v => v.audioTracks.length === 1 && v.readyState >= 2 && window.tw.beside === null)"
                                   "(document.getElementById('tw-video'))", 60s))
        << state_of(w);
    const double paused_at = number_of(w, "document.getElementById('tw-video').currentTime");
    ASSERT_TRUE(drive::press("space"));
    // Heard once its clock moves: how soon that is, the tests of a first Play judge.
    ASSERT_TRUE(drive::wait_for(w, "(v => window.tw.sent.playing === true && !v.paused && v.currentTime > " +
                                       std::to_string(paused_at + 0.2) + ")(document.getElementById('tw-video'))", 30s))
        << state_of(w);
    const auto copy = listen(2);
    std::printf("From the copy: 500 Hz at %.3f, 1000 Hz at %.3f.\n", amplitude(copy, 500), amplitude(copy, 1000));
    EXPECT_GT(amplitude(copy, 500), heard_level) << state_of(w);
    EXPECT_GT(amplitude(copy, 1000), heard_level) << state_of(w);
    EXPECT_LT(amplitude(copy, 1000), 0.5) << "the second track twice, from the copy and beside it";
}

INSTANTIATE_TEST_SUITE_P(PreviewWindow, PreviewFirstPlay,
                         ::testing::Values(quillora_capture::testing::Server::PulseAudio,
                                           quillora_capture::testing::Server::PipeWire),
                         server_name);
