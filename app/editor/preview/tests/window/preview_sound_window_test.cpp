// The preview's sound in the real window: the recording's tone and a song of the music plan reach
// a PulseAudio server of the test's own, whose sink's monitor ffmpeg records; Space starts and
// stops them, also once the media go through in-app paths. A take with sound plays at once and
// on, without a stand, on a named sink and where the only sink is PulseAudio's fallback, and never
// stays in a playing state that doesn't move where the output takes no sound. Every sound track
// of a take is heard, and an output added while the window is open is used.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <ostream>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "app/editor/preview/tests/window/preview_stage.h"
#include "app/editor/preview/tests/window/sink_monitor.h"
#include "base/testing/processor_share.h"
#include "base/testing/temp_folder.h"
#include "capture/testing/sound_server.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"

using namespace std::chrono_literals;
namespace drive = ui::host::testing;
namespace fs = std::filesystem;

namespace {

using preview_test::amplitude;
using preview_test::heard_level;
using preview_test::listen;
using preview_test::rate;

// The mean level in dB of full scale; -inf for silence.
double level(const std::vector<int16_t>& samples) {
    double sum = 0;
    for (int16_t s : samples) sum += double(s) * s;
    return samples.empty() ? -INFINITY : 10 * std::log10(sum / samples.size() / (32768.0 * 32768.0));
}

// The plan's song plays in the page beside the video: over the last half second or more, both
// clocks ran at least half as fast as the wall's, with no seek of the song between. A clock that
// only creeps plays nothing: a song just started may hold its clock for a second or so while the
// video runs on, and then be moved, and the video may stand a while after; measured then, the
// song would be heard for a fraction of the window. Its readyState can't tell, as the webview may
// leave a moved song's short of "future data" while it plays.
const char* const song_playing =
    "(() => { const v = document.getElementById('tw-video'), now = performance.now(), was = window.asked;"
    " if (was && now - was.at < 500) return false;"
    " const songs = [...window.tw.songs.values()].filter(p => !p.paused && !p.seeking);"
    " window.asked = {at: now, video: v.currentTime, songs: new Map(songs.map(p => [p, {t: p.currentTime, seekedAt: p.seekedAt}]))};"
    " if (!was || v.paused) return false;"
    " const ran = t => t > 0.5 * (now - was.at) / 1000;"
    " return ran(v.currentTime - was.video) && songs.some(p => { const s = was.songs.get(p);"
    " return !!s && s.seekedAt === p.seekedAt && p.currentTime > 0.2 && ran(p.currentTime - s.t); }); })()";

// The first instant (seconds into the samples) from which the `hz` tone is heard, in 50 ms
// steps; -1 when it never is.
double heard_from(const std::vector<int16_t>& samples, double hz) {
    const size_t step = rate / 20;
    for (size_t at = 0; at + step <= samples.size(); at += step)
        if (amplitude({samples.begin() + long(at), samples.begin() + long(at + step)}, hz) > 0.02) return double(at) / rate;
    return -1;
}

std::string song_state(ui::host::Window& w) {
    auto state = drive::query(w, "[...window.tw.songs.values()].map(p => ({src: p.src, ready: p.readyState, network: p.networkState,"
                                 " error: p.error && p.error.code, paused: p.paused, time: p.currentTime}))");
    return state ? state->dump() : state.error().text;
}

// The default sink's name, as a client of the test's own server sees it.
std::string default_sink() {
    base::process::Command c;
    c.argv = {"pactl", "get-default-sink"};
    c.timeout = 10s;
    auto done = base::process::run(c);
    if (!done || !done->ok()) return "";
    std::string name = done->output;
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
    return name;
}

// The least share of a processor a thread that wants one must get while a start is timed for the
// start to be judged. The bounds are what a person notices (first motion within 2 s, no stand of
// half a second, the song within half a second), not the machine's: they hold at any share a
// machine gives its work. Below 0.4, each step of a frame's way (the page's player, the webview's
// compositor, the sound server, the test's screenshot) takes two and a half times its time or
// more and the machine, not the preview, makes the stands: a frame every 40 ms comes every 100 ms
// and more, too close to the half second to tell a stand of the player from the machine's own.
constexpr double least_share = 0.4;

// Why a start timed while `share` watched can't be judged, or nothing when it can.
std::optional<std::string> too_busy(const test_support::ProcessorShare& share, const char* what) {
    if (share.seen() >= least_share) return std::nullopt;
    return "A thread was given " + std::to_string(share.seen()) + " of a processor while " + what + ", less than " +
           std::to_string(least_share) + ": the machine, not the preview, would make the stands.";
}

// A take with a sound track in the stage of a window, under the sound server of the test's own.
// The window goes with it: left open, it would take the keys of a later test's smaller window
// wherever the pointer was left over it.
struct SoundStage {
    std::optional<test_support::ScopedEnv> pulse;
    test_support::TempFolder take;
    std::shared_ptr<ui::host::Window> window;
    std::chrono::steady_clock::time_point opened;  // when the window with the take came up
    SoundStage() = default;
    SoundStage(const SoundStage&) = delete;
    SoundStage& operator=(const SoundStage&) = delete;
    ~SoundStage() {
        if (window) ui::host::close(*window);
    }
};

// `at_once`: answered as soon as the page is up and the pointer rests over the stage, while the
// video may still load; otherwise once the video has its first picture as well.
std::unique_ptr<SoundStage> open_sound_stage(const quillora_capture::testing::SoundServer& server,
                                             const std::vector<int>& tones = {440}, bool at_once = false) {
    auto stage = std::make_unique<SoundStage>();
    // Before the window opens, so the page's player finds the server.
    stage->pulse.emplace("PULSE_SERVER", "unix:" + server.socket.string());
    auto project = preview_test::make_take(stage->take.path, 640, 360, 16, tones);
    if (!project) return nullptr;
    ui::WindowSettings window;
    window.title = "Preview";
    window.width = 1000;
    window.height = 700;
    auto log = std::make_shared<const preview_test::EventLog>(preview_test::pointer_path(8));
    auto opened = ui::host::open(
        window, ui::component(preview_test::WindowStage, preview_test::StageProps{stage->take.path, *project, log, nullptr}), {});
    if (!opened) return nullptr;
    stage->window = *opened;
    stage->opened = std::chrono::steady_clock::now();
    auto& w = *stage->window;
    if (!ui::host::run_until([&] { return ui::host::page_ready(w); }, 30s) ||
        !drive::wait_for(w, "!!(window.tw && window.tw.track && window.tw.send)", 30s))
        return nullptr;
    if (at_once) return preview_test::point_at_stage(w) ? std::move(stage) : nullptr;
    if (!drive::wait_for(w, "document.getElementById('tw-video').readyState >= 2", 60s) ||
        !preview_test::point_at_stage(w))
        return nullptr;
    return stage;
}

const char* const video_state =
    "(v => ({t: v.currentTime, paused: v.paused, muted: v.muted, ready: v.readyState, watch: window.tw.watch, told: window.told,"
    " sent: window.tw.sent, resumeAt: window.tw.resumeAt, starting: window.tw.kit.starting(), focus: document.hasFocus(),"
    " src: v.currentSrc}))"
    "(document.getElementById('tw-video'))";

// The stage video's state, or why the page didn't tell it: a page that stopped answering is
// told apart from one whose video stands.
std::string state_of(ui::host::Window& w) {
    auto state = drive::query(w, video_state, 10s);
    return state ? state->dump() : state.error().text;
}

}  // namespace

// The sound server's client library tells a stream that stands paused a time that runs on with
// the wall clock, and the media pipeline takes its clock from it: a take that stood loaded or
// paused held its next Play for about as long, from some seconds for good, on a named sink as on
// a sound card's or the fallback of a computer without one. And a stream that starts on an output
// with none held writes nothing while the output's buffer drains: the clock runs ahead and then
// stands a second or more after the picture first moved. Loaded 8 s, and again paused 8 s, the
// picture moves within 2 s of Space and plays on without a stand, with
// the take's tone on a named sink, and muted, as the window's sound output says, on the fallback.
// A take with two sound tracks plays another file, the stage's copy mixing them: it starts as
// quickly, stands no more, and both its tones are heard above -30 dB, on PulseAudio and PipeWire.
struct StartCase {
    const char* name;
    quillora_capture::testing::Outputs outputs;
    const char* sink;
    bool fallback;
    std::vector<int> tones = {440};
    quillora_capture::testing::Server server = quillora_capture::testing::Server::PulseAudio;
    bool just_opened = false;  // Space half a second after the take opened, once
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class PreviewStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(PreviewStart, ATakeWithSoundThatStoodPlaysAtOnce) {
    const StartCase& c = GetParam();
    auto server = quillora_capture::testing::start_sound_server(c.outputs, c.server);
    ASSERT_TRUE(server) << server.error().text;
    ASSERT_EQ(default_sink(), c.sink);
    auto stage = open_sound_stage(**server, c.tones, c.just_opened);
    ASSERT_TRUE(stage);
    auto& w = *stage->window;
    // Space half a second after the take came up, while it may still load, as a person plays it
    // at once: the stage's video starts as it loads.
    std::optional<std::chrono::steady_clock::time_point> pressed_early;
    if (c.just_opened) {
        const auto at = stage->opened + 500ms;
        ui::host::run_until([&] { return std::chrono::steady_clock::now() >= at; }, 5s);
        pressed_early = std::chrono::steady_clock::now();
        ASSERT_TRUE(drive::press("space"));
        ASSERT_TRUE(drive::wait_for(w, "document.getElementById('tw-video').readyState >= 2", 60s)) << state_of(w);
    }
    if (c.tones.size() > 1)  // the copy, whose one track holds both, is what plays
        ASSERT_TRUE(drive::wait_for(
            w, "(v => v.audioTracks.length === 1 && v.readyState >= 2)(document.getElementById('tw-video'))", 60s))
            << state_of(w);
    auto video = drive::area_of(w, "#tw-video");
    ASSERT_TRUE(video) << video.error().text;
    const auto shot = stage->take.path / "shot.png";
    // A good part of the video's box differs between two pictures.
    const auto differ = [&](const drive::Picture& a, const drive::Picture& b) {
        int changed = 0;
        for (int y = video->y; y < video->y + video->height && y < a.height && y < b.height; y += 2)
            for (int x = video->x; x < video->x + video->width && x < a.width && x < b.width; x += 2) {
                const auto p = a.at(x, y), q = b.at(x, y);
                int d = 0;
                for (int c = 0; c < 3; ++c) d += std::abs(int(p[c]) - int(q[c]));
                changed += d > 60;
            }
        return changed > 500;
    };
    // The same, by the mean colour of 16 × 16 blocks: a copy of the frame drawn by the page, sampled
    // anew a pixel aside at most, does not differ; an emptied video, one at another time or one
    // played on does.
    const auto moved = [&](const drive::Picture& a, const drive::Picture& b) {
        constexpr int n = 16;
        int changed = 0;
        for (int y = video->y; y + n <= video->y + video->height && y + n <= a.height && y + n <= b.height; y += n)
            for (int x = video->x; x + n <= video->x + video->width && x + n <= a.width && x + n <= b.width; x += n) {
                int d = 0;
                for (int c = 0; c < 3; ++c) {
                    int sa = 0, sb = 0;
                    for (int j = 0; j < n; ++j)
                        for (int i = 0; i < n; ++i) sa += a.at(x + i, y + j)[c], sb += b.at(x + i, y + j)[c];
                    d += std::abs(sa - sb) / (n * n);
                }
                changed += d > 60;
            }
        return changed > 20;
    };
    // First as long loaded, then as long paused, as a person takes to look before playing: past
    // the time the stream's clock held the start by for good. Or at once, as the take shows.
    const std::vector<const char*> rounds = c.just_opened ? std::vector{"opened"} : std::vector{"loaded", "paused"};
    std::string unjudged;
    for (const char* stood : rounds) {
        SCOPED_TRACE(stood);
        if (!c.just_opened) ui::host::run_until([] { return false; }, 8s);
        // Played at once, the picture before its first motion is the take's first one, or still
        // none: what the person saw as they pressed Space.
        auto still = drive::screenshot(w, shot);
        ASSERT_TRUE(still) << still.error().text;
        auto at = drive::query(w, "window.tw.sent.t");
        ASSERT_TRUE(at && at->is_number());
        const double stood_at = std::max(at->get<double>(), 0.0);
        const auto pressed = pressed_early.value_or(std::chrono::steady_clock::now());
        const auto left = [&] {
            // Waited for well past the bound, so a start the machine starved is told from none.
            return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(pressed + 10s - std::chrono::steady_clock::now()),
                            std::chrono::milliseconds(0));
        };
        // The machine is watched from Space to the end of the watch of its stands.
        std::optional<test_support::ProcessorShare> share(std::in_place);
        if (!pressed_early) ASSERT_TRUE(drive::press("space"));
        // The picture leaves the paused one: the first change the person sees after Space.
        auto first = drive::screenshot_until(w, shot, [&](const drive::Picture& p) { return moved(*still, p); }, left());
        ASSERT_TRUE(first) << first.error().text;
        ASSERT_TRUE(moved(*still, *first)) << "the picture didn't leave the paused one; " << state_of(w);
        const double first_at = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
        // And that change is the video playing on from where it stood, not the video emptied,
        // shown at another time or held while it loads again.
        auto playing = drive::query(w, "(v => !v.paused && !v.seeking && v.currentTime > " + std::to_string(stood_at) +
                                           ")(document.getElementById('tw-video'))");
        EXPECT_TRUE(playing && *playing == true) << "the picture changed before the video played on; "
                                                 << state_of(w);
        // From that change on, the video plays: the picture never stands half a second and never
        // shows the paused picture again. A blink, a jump to another time or a frame let through
        // by a held clock is no start: the picture comes back to where it stood or stands after
        // it, and a picture back where it stood is no motion. Its clock may run on meanwhile: the picture is what the
        // person sees, shot every 40 ms or as fast as shots come.
        constexpr double stand_bound = 0.5;
        double longest_stand = 0;
        drive::Picture seen = std::move(*first);
        std::optional<double> moved_on;  // seconds from Space to the picture's next change
        std::optional<double> back;      // seconds from Space to a picture back where it stood
        auto since = std::chrono::steady_clock::now();
        for (auto until = since + 3s; std::chrono::steady_clock::now() < until;) {
            ui::host::run_until([] { return false; }, 40ms);
            auto next = drive::screenshot(w, shot);
            ASSERT_TRUE(next) << next.error().text;
            const auto now = std::chrono::steady_clock::now();
            if (!moved(*still, *next)) {
                if (!back) back = std::chrono::duration<double>(now - pressed).count();
            } else if (differ(seen, *next)) {
                seen = std::move(*next);
                since = now;
                if (!moved_on) moved_on = std::chrono::duration<double>(now - pressed).count();
            }
            longest_stand = std::max(longest_stand, std::chrono::duration<double>(now - since).count());
        }
        const auto busy = too_busy(*share, "the start was timed");
        share.reset();
        EXPECT_FALSE(back) << "the picture left where it stood and came back " << *back << " s after Space, before it played; "
                           << state_of(w);
        ASSERT_TRUE(moved_on) << "the picture stood after its first change; " << state_of(w);
        std::printf("Stood %s %s, the picture moved on %.2f s after Space.\n", stood, c.just_opened ? "a moment" : "8 s",
                    *moved_on);
        std::printf("From its first change the picture stood %.2f s at the longest.\n", longest_stand);
        // A round the machine starved is said once every round has been seen; the others are judged.
        if (busy && (first_at > 2 || *moved_on > 2 || longest_stand >= stand_bound)) {
            unjudged += std::string(stood) + ": " + *busy + " ";
        } else {
            EXPECT_LE(first_at, 2) << "the picture first changed late; " << state_of(w);
            EXPECT_LE(*moved_on, 2) << state_of(w);
            EXPECT_LT(longest_stand, stand_bound) << "the picture stood after it first changed; " << state_of(w);
        }
        // Kept for a person to look at: the stage playing after its start.
        const auto kept = fs::path(::testing::TempDir()) / ("quillora-preview-start-" + std::string(c.name) + "-" + stood + ".png");
        std::error_code ec;
        fs::copy_file(shot, kept, fs::copy_options::overwrite_existing, ec);
        // From where it stood, not from the start.
        EXPECT_GE(*drive::query(w, "document.getElementById('tw-video').currentTime"), stood_at)
            << "it started over; " << state_of(w);
        EXPECT_TRUE(drive::wait_for(w, "window.tw.sent.playing && window.tw.sent.t > " + std::to_string(stood_at + 1), 30s))
            << state_of(w);
        // Where the only sink plays nowhere, the window plays the take without sound.
        EXPECT_EQ(*drive::query(w, "document.getElementById('tw-video').muted"), c.fallback) << "its own sound";
        if (!c.fallback) {
            const auto heard = listen(1, std::string(c.sink) + ".monitor");
            for (int hz : c.tones) EXPECT_GT(amplitude(heard, hz), heard_level) << "the take's tone at " << hz << " Hz";
        }
        ASSERT_TRUE(drive::press("space"));
        ASSERT_TRUE(drive::wait_for(w, "window.tw.sent.playing === false", 30s)) << state_of(w);
    }
    if (!unjudged.empty()) GTEST_SKIP() << "Not judged on this machine: " << unjudged;
}

INSTANTIATE_TEST_SUITE_P(
    PreviewWindow, PreviewStart,
    ::testing::Values(StartCase{"OnASinkLoadedByName", quillora_capture::testing::Outputs::Speakers, "speakers", false},
                      StartCase{"OnTheFallbackSink", quillora_capture::testing::Outputs::FallbackOnly, "auto_null", true},
                      StartCase{"TwoTracksOnASinkLoadedByName", quillora_capture::testing::Outputs::Speakers, "speakers",
                                false, {500, 1000}},
                      StartCase{"TwoTracksOnPipeWire", quillora_capture::testing::Outputs::Speakers, "speakers", false,
                                {500, 1000}, quillora_capture::testing::Server::PipeWire},
                      StartCase{"JustOpenedOnASinkLoadedByName", quillora_capture::testing::Outputs::Speakers, "speakers",
                                false, {440}, quillora_capture::testing::Server::PulseAudio, true}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// An output that takes no sound holds the video's clock: the page starts it again, without sound
// if need be, and the time moves on; or, where nothing frees it, it stops and the program is told.
// Never a playing state that stays where it is.
TEST(PreviewWindow, ATakeWithSoundPlaysOnOrStopsWhereTheOutputTakesNoSound) {
    auto server = quillora_capture::testing::start_sound_server(quillora_capture::testing::Outputs::Unread);
    ASSERT_TRUE(server) << server.error().text;
    ASSERT_EQ(default_sink(), "unread");
    auto stage = open_sound_stage(**server);
    ASSERT_TRUE(stage);
    auto& w = *stage->window;
    ASSERT_TRUE(drive::query(w, "(s => { window.told = []; window.tw.send = m => { window.told.push(m.kind); s(m); }; return true; })"
                                "(window.tw.send)"));
    ASSERT_TRUE(drive::press("space"));
    // Well past what the output's buffers hold.
    const std::string played_on = "window.tw.sent.playing && window.tw.sent.t > 5";
    const std::string stopped = "document.getElementById('tw-video').paused && !window.tw.sent.playing && window.told.includes('stalled')";
    ASSERT_TRUE(drive::wait_for(w, "(" + played_on + ") || (" + stopped + ")", 90s)) << state_of(w);
    std::printf("%s\n", *drive::query(w, played_on) == true ? "The take played on." : "The take stopped, and the program was told.");
    // What it came to holds: no playing state whose time stands still.
    ui::host::run_until([] { return false; }, 2s);
    auto state = drive::query(w, "(v => [v.paused, v.currentTime, window.tw.sent.playing])(document.getElementById('tw-video'))");
    ASSERT_TRUE(state && state->is_array());
    if (!(*state)[0].get<bool>()) {
        const std::string moved = "document.getElementById('tw-video').currentTime > " + std::to_string((*state)[1].get<double>() + 0.5);
        EXPECT_TRUE(drive::wait_for(w, "(" + moved + ") || (" + stopped + ")", 30s))
            << state_of(w);
    } else {
        EXPECT_FALSE((*state)[2].get<bool>()) << "a stopped video is not shown playing";
    }
}

TEST(PreviewWindow, SoundReachesTheSoundServer) {
    auto server = quillora_capture::testing::start_sound_server();
    ASSERT_TRUE(server) << server.error().text;
    // Before the window opens, so the page's player finds the server.
    test_support::ScopedEnv pulse("PULSE_SERVER", "unix:" + (*(*server)->folder / "run" / "pulse" / "native").string());
    // A sink of its own, even one that plays into nothing but its monitor, is a sound output.
    EXPECT_EQ(ui::host::sound_output(), ui::host::SoundOutput::Present);

    test_support::TempFolder take;
    // Long enough that neither playing reaches the end while a loaded machine listens.
    auto project = preview_test::make_take(take.path, 640, 360, 16);
    ASSERT_TRUE(project);
    base::process::Command song;
    song.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=frequency=660:duration=20",
                 (take / "Song.wav").string()};
    auto made = base::process::run(song);
    ASSERT_TRUE(made && made->ok());
    project->music = {{"Song.wav", "Song", 0, 16, 0, 1.0f, 0}};
    ASSERT_TRUE(project->save(take / "project.json"));

    ui::WindowSettings window;
    window.title = "Preview";
    window.width = 1000;
    window.height = 700;
    auto log = std::make_shared<const preview_test::EventLog>(preview_test::pointer_path(8));
    auto in_app = std::make_shared<std::optional<ui::Signal<bool>>>();
    auto opened = ui::host::open(
        window, ui::component(preview_test::WindowStage, preview_test::StageProps{take.path, *project, log, in_app}), {});
    ASSERT_TRUE(opened) << opened.error().text;
    auto& w = **opened;
    ASSERT_TRUE(ui::host::run_until([&] { return ui::host::page_ready(w); }, 30s));
    ASSERT_TRUE(drive::wait_for(w, "!!(window.tw && window.tw.track && window.tw.send && window.tw.music.length === 1)", 30s));
    const std::string loaded = "document.getElementById('tw-video').readyState >= 2";
    ASSERT_TRUE(drive::wait_for(w, loaded, 60s));

    // Space, after the take stood loaded as long as a stream's clock held its start for good:
    // the take's tone comes within a second, and the song with it. The song's player is made as
    // the video starts, which waits a second at most for it to load: a loaded machine may take
    // longer, and the song then joins the video at its time once loaded. A song held as long as
    // the take stood would come eight seconds late.
    ui::host::run_until([] { return false; }, 8s);
    const std::string playing = "window.tw.sent.playing === true && window.tw.sent.t > 1";
    std::optional<test_support::ProcessorShare> share(std::in_place);
    auto heard = listen(6, "speakers.monitor", [] { ASSERT_TRUE(drive::press("space")); });
    const auto busy = too_busy(*share, "the take's tone and the song were timed");
    share.reset();
    const double take_from = heard_from(heard, 440), song_from = heard_from(heard, 660);
    std::printf("The take's tone came %.2f s and the song %.2f s into the recording.\n", take_from, song_from);
    EXPECT_GE(take_from, 0) << "the recording's tone: " << state_of(w);
    EXPECT_GE(song_from, 0) << "the song: " << song_state(w);
    // Space falls a second into the samples, or earlier when ffmpeg was slow to start recording.
    const bool timely = take_from - 1 <= 1.0 && song_from - take_from <= 0.5;
    if (!busy || timely) {
        EXPECT_LE(take_from - 1, 1.0) << "the take's tone after Space: " << state_of(w);
        EXPECT_LE(song_from - take_from, 0.5) << song_state(w);
    }
    EXPECT_GE(song_from - take_from, -0.5) << "the song ran ahead of the video: " << song_state(w);
    ASSERT_TRUE(drive::wait_for(w, playing, 60s)) << state_of(w) << " " << song_state(w);
    EXPECT_TRUE(drive::wait_for(w, song_playing, 30s)) << song_state(w);
    heard = listen(2);
    EXPECT_GT(level(heard), -35);
    EXPECT_GT(amplitude(heard, 440), 0.02) << "the recording's tone";
    EXPECT_GT(amplitude(heard, 660), 0.02) << "the song: " << song_state(w);

    // Space again: silence.
    ASSERT_TRUE(drive::press("space"));
    ASSERT_TRUE(drive::wait_for(w, "window.tw.sent.playing === false", 30s)) << state_of(w);
    EXPECT_LT(level(listen(1)), -60);

    // The same through in-app paths: the plan's song and the video come over the page's bridge.
    ASSERT_TRUE(*in_app);
    (*in_app)->set(true);
    ASSERT_TRUE(drive::wait_for(w, "window.tw.music.length === 1 && window.tw.music[0].url.startsWith('/media/')", 30s));
    ASSERT_TRUE(drive::wait_for(w, "document.getElementById('tw-video').src.includes('/media/') && " + loaded, 60s));
    // From the start again, not from where the first playing stopped.
    ASSERT_TRUE(drive::query(w, "window.tw.seek(0), true"));
    ASSERT_TRUE(drive::wait_for(w, "window.tw.sent.t < 1", 30s));
    ASSERT_TRUE(drive::press("space"));
    ASSERT_TRUE(drive::wait_for(w, playing, 60s)) << state_of(w) << " " << song_state(w);
    EXPECT_TRUE(drive::wait_for(w, song_playing, 30s)) << song_state(w);
    heard = listen(2);
    EXPECT_GT(level(heard), -35);
    EXPECT_GT(amplitude(heard, 660), 0.02) << "the song, in-app: " << song_state(w);
    auto sources = drive::query(w, "[...window.tw.songs.values()].map(p => p.src)");
    ASSERT_TRUE(sources && sources->is_array());
    bool bridged = false;
    for (const auto& s : *sources) bridged = bridged || s.get<std::string>().find("/media/") != std::string::npos;
    EXPECT_TRUE(bridged) << sources->dump();
    ASSERT_TRUE(drive::press("space"));
    EXPECT_TRUE(drive::wait_for(w, "window.tw.sent.playing === false", 30s)) << state_of(w);
    ui::host::close(w);
    if (busy && !timely)
        GTEST_SKIP() << *busy << " The take's tone came " << take_from << " s and the song " << song_from
                     << " s into the recording.";
}

// A recording with the microphone and the computer's sound has a sound track for each, and the
// page's media player plays only the first of a movie's: the stage plays a copy whose one track
// mixes them, as the export does. Both tones of a take with a 500 Hz and a 1000 Hz track reach
// the output, loaded 8 s and again paused 10 s, on a named PulseAudio sink and on PipeWire.
struct TracksCase {
    const char* name;
    quillora_capture::testing::Server server;
};

void PrintTo(const TracksCase& c, std::ostream* os) { *os << c.name; }

class PreviewTracks : public ::testing::TestWithParam<TracksCase> {};

TEST_P(PreviewTracks, EveryTrackOfTheTakeIsHeard) {
    using quillora_capture::testing::Outputs;
    auto server = quillora_capture::testing::start_sound_server(Outputs::Speakers, GetParam().server);
    ASSERT_TRUE(server) << server.error().text;
    ASSERT_EQ(default_sink(), "speakers");
    auto stage = open_sound_stage(**server, {500, 1000});
    ASSERT_TRUE(stage);
    auto& w = *stage->window;
    // The stage's video comes to play the copy, whose one track holds both.
    EXPECT_TRUE(drive::wait_for(
        w, "(v => v.audioTracks.length === 1 && v.readyState >= 2)(document.getElementById('tw-video'))", 60s))
        << drive::query(w, "document.getElementById('tw-video').audioTracks.length")->dump();
    for (const auto& [stood, wait] : {std::pair{"loaded", 8s}, std::pair{"paused", 10s}}) {
        SCOPED_TRACE(stood);
        ui::host::run_until([] { return false; }, wait);
        ASSERT_TRUE(drive::press("space"));
        ASSERT_TRUE(drive::wait_for(w, "window.tw.sent.playing === true && !document.getElementById('tw-video').muted", 30s))
            << state_of(w);
        const auto heard = listen(2);
        const double low = amplitude(heard, 500), high = amplitude(heard, 1000);
        std::printf("Stood %s, the output held 500 Hz at %.3f and 1000 Hz at %.3f of full scale.\n", stood, low, high);
        EXPECT_GT(low, heard_level) << "the first track: " << state_of(w);
        EXPECT_GT(high, heard_level) << "the second track: " << state_of(w);
        ASSERT_TRUE(drive::press("space"));
        ASSERT_TRUE(drive::wait_for(w, "window.tw.sent.playing === false", 30s)) << state_of(w);
    }
}

INSTANTIATE_TEST_SUITE_P(
    PreviewWindow, PreviewTracks,
    ::testing::Values(TracksCase{"OnASinkLoadedByName", quillora_capture::testing::Server::PulseAudio},
                      TracksCase{"OnPipeWire", quillora_capture::testing::Server::PipeWire}),
    [](const ::testing::TestParamInfo<TracksCase>& info) { return std::string(info.param.name); });

// A window opened while the sound server's only output was its fallback plays without sound;
// once an output is added and made the default, the take's tone reaches it, without a restart.
TEST(PreviewWindow, AnOutputAddedAfterTheWindowOpenedIsUsed) {
    auto server = quillora_capture::testing::start_sound_server(quillora_capture::testing::Outputs::FallbackOnly);
    ASSERT_TRUE(server) << server.error().text;
    ASSERT_EQ(default_sink(), "auto_null");
    auto stage = open_sound_stage(**server);
    ASSERT_TRUE(stage);
    auto& w = *stage->window;
    ASSERT_TRUE(drive::wait_for(w, "window.tw.sound === false", 30s));
    using Args = std::vector<std::string>;
    for (const Args& step : {Args{"pactl", "load-module", "module-null-sink", "sink_name=speakers"},
                             Args{"pactl", "set-default-sink", "speakers"}}) {
        base::process::Command c;
        c.argv = step;
        c.timeout = 10s;
        auto done = base::process::run(c);
        ASSERT_TRUE(done && done->ok()) << step[1];
    }
    ASSERT_EQ(default_sink(), "speakers");
    EXPECT_TRUE(drive::wait_for(w, "window.tw.sound === true", 30s)) << "the player wasn't told of the output";
    ASSERT_TRUE(drive::press("space"));
    ASSERT_TRUE(drive::wait_for(w, "window.tw.sent.playing === true && window.tw.sent.t > 1", 60s))
        << state_of(w);
    EXPECT_FALSE(*drive::query(w, "document.getElementById('tw-video').muted"));
    EXPECT_GT(amplitude(listen(2), 440), 0.02) << "the take's tone: " << state_of(w);
    ASSERT_TRUE(drive::press("space"));
    ASSERT_TRUE(drive::wait_for(w, "window.tw.sent.playing === false", 30s)) << state_of(w);
}
