// The sound streams of the preview in the real window, under a PulseAudio server of the test's
// own: a playing take plays a stream of its own, and only the take that is open holds one, however
// many were opened and played before it, beside the paused one that keeps the output ready for the
// next start.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "app/window/start.h"
#include "app/window/tests/environment.h"
#include "app/window/tests/window/editor_take.h"
#include "app/window/tests/window/waits.h"
#include "capture/testing/sound_server.h"
#include "core/events.h"
#include "core/project.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"

namespace fs = std::filesystem;
namespace drive = ui::host::testing;
using namespace std::chrono_literals;
using quillora_core::events::EventLog;
using quillora_core::project::Project;

namespace {

// What `pactl list` tells of the server's streams; none when it can't be asked.
std::optional<std::string> listed_streams(bool short_form) {
    base::process::Command c;
    c.argv = {"pactl", "list"};
    if (short_form) c.argv.push_back("short");
    c.argv.push_back("sink-inputs");
    c.timeout = 10s;
    auto done = base::process::run(c);
    if (!done || !done->ok()) return std::nullopt;
    return done->output;
}

// The streams the server plays, one line each; -1 when it can't be asked.
int sound_streams() {
    auto listed = listed_streams(true);
    return listed ? static_cast<int>(std::count(listed->begin(), listed->end(), '\n')) : -1;
}

// The streams that play, not stand corked (as a paused player's does); -1 when the server can't
// be asked.
int playing_streams() {
    auto listed = listed_streams(false);
    if (!listed) return -1;
    int playing = 0;
    std::istringstream lines(*listed);
    for (std::string line; std::getline(lines, line);)
        playing += line.find("Corked: no") != std::string::npos;
    return playing;
}

// What the server tells of each stream it plays: its name and whether it stands corked.
std::string sound_stream_details() {
    auto listed = listed_streams(false);
    if (!listed) return "pactl could not ask the sound server";
    std::string told;
    std::istringstream lines(*listed);
    for (std::string line; std::getline(lines, line);)
        for (std::string_view key : {"Sink Input #", "Corked:", "media.name", "application.name"})
            if (line.find(key) != std::string::npos) told += line + "\n";
    return told;
}

}  // namespace

// On a sink loaded by name, as a sound card's: a playing take plays a stream of its own (the
// paused one that keeps the output stands corked and counts for nothing here), and a paused
// player's stream, seen to stay, is let go with its take.
TEST(EditorWindow, OnlyTheOpenTakeHoldsASoundStream) {
    auto server = quillora_capture::testing::start_sound_server(quillora_capture::testing::Outputs::Speakers);
    ASSERT_TRUE(server) << server.error().text;
    window_tests::reset();
    const fs::path library = window_tests::environment().library;
    const fs::path first = library / "2026-06-01 10.00.00";
    fs::create_directories(first);
    ASSERT_TRUE(quillora::window_tests::make_recording(first / "screen.mov"));
    ASSERT_TRUE(Project::create(1280, 720, EventLog{}, 10).save(first / "project.json"));
    for (int i = 2; i <= 4; ++i)
        fs::copy(first, library / ("2026-06-0" + std::to_string(i) + " 10.00.00"), fs::copy_options::recursive);

    // Opened once the server runs, so the page's player finds it.
    auto opened = ui::host::open(quillora::window_settings(), quillora::window_root());
    ASSERT_TRUE(opened) << opened.error().text;
    auto& w = **opened;
    ASSERT_TRUE(ui::host::run_until([&] { return ui::host::page_ready(w); }, drive::page_wait));
    ASSERT_TRUE(drive::wait_for(w, "document.querySelectorAll('.sidebar ul.takes li').length === 4"));
    // Each take opened in turn, played and paused, as a person looks through them.
    for (int row = 1; row <= 4; ++row) {
        const std::string name = "document.querySelector('.sidebar ul.takes li:nth-child(" + std::to_string(row) + ")')";
        ASSERT_TRUE(drive::click(w, ".sidebar ul.takes li:nth-child(" + std::to_string(row) + ") .name"));
        ASSERT_TRUE(drive::wait_for(w, name + ".classList.contains('on')"));
        ASSERT_TRUE(drive::wait_for(w, "!!window.tw && document.getElementById('tw-video')?.readyState >= 2")) << quillora::window_tests::video_state(w);
        ASSERT_TRUE(drive::query(w, "window.tw.toggle(), true"));
        ASSERT_TRUE(drive::wait_for(w, "window.tw.sent.playing === true")) << quillora::window_tests::video_state(w);
        window_tests::pause_for(500ms);
        // The server hears of a new stream a moment later, which a loaded machine may make long.
        int playing = -1;
        window_tests::wait_until([&] { return (playing = playing_streams()) >= 1; }, 30s);
        EXPECT_GE(playing, 1) << "playing sound streams while take " << row << " plays:\n" << sound_stream_details();
        ASSERT_TRUE(drive::query(w, "window.tw.toggle(), true"));
        ASSERT_TRUE(drive::wait_for(w, "window.tw.sent.playing === false")) << quillora::window_tests::video_state(w);
    }
    // The server hears of a stream let go once the webview's media thread has closed it, which a
    // loaded machine may make late; one that stays is held for good.
    int streams = -1;
    // The open take's, and the paused one that keeps the output ready for the next start.
    window_tests::wait_until([&] { return (streams = sound_streams()) >= 0 && streams <= 2; }, 30s);
    EXPECT_GE(streams, 0) << "pactl could not ask the sound server";
    EXPECT_LE(streams, 2) << "sound streams after opening four takes in turn:\n" << sound_stream_details();
}
