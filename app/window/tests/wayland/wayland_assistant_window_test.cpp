// An assistant records on a real headless GNOME Wayland desktop: `quillora mcp` starts the window
// in that desktop's session, its recording tools reach it over the remote control, and the
// picture comes through the desktop's screen-sharing portal and PipeWire once the person answers
// the desktop's dialog. On GNOME Shell, a window's kept token that GNOME's backend fails on leaves
// the settings file.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/process.h"
#include "base/testing/temp_folder.h"
#include "capture/desktop.h"
#include "capture/recorder.h"
#include "capture/testing/screen.h"
#include "capture/testing/wayland_desktop.h"
#include "core/events.h"

namespace {

namespace fs = std::filesystem;
namespace wayland = quillora_capture::testing;
using namespace std::chrono_literals;
using wayland::bluish;
using wayland::columns_at;
using wayland::reddish;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The application's own folders, apart from the desktop's.
struct Home {
    fs::path config, data, library;
};

// `quillora mcp` as a child: JSON-RPC requests in, one answer a line out.
struct ToolServer {
    base::process::Child child;
    std::string pending;
    int next_id = 1;
};

base::Result<ToolServer> start_tool_server(const Home& home, const fs::path& runtime) {
    base::process::Command c;
    c.argv = {QUILLORA_EXECUTABLE, "mcp"};
    // What the tool server has, the window it starts has: this desktop's session, GTK on Wayland.
    c.env = {{"XDG_CONFIG_HOME", home.config.string()},
             {"XDG_DATA_HOME", home.data.string()},
             {"QUILLORA_LIBRARY", home.library.string()},
             {"HOME", runtime.string()},
             {"XDG_RUNTIME_DIR", runtime.string()},
             {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime / "bus").string()},
             {"WAYLAND_DISPLAY", "wayland-q"},
             {"GDK_BACKEND", "wayland"},
             {"DISPLAY", std::nullopt},
             {"XDG_CURRENT_DESKTOP", "GNOME"},
             {"XDG_SESSION_TYPE", "wayland"},
             {"GSETTINGS_BACKEND", "memory"},
             {"NO_AT_BRIDGE", "1"},
             {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
             {"DISABLE_UPDATE_CHECK", "1"}};
    c.input = base::process::In::Pipe;
    c.output = base::process::Out::Stream;
    c.error = base::process::Out::Inherit;
    c.timeout = 5min;
    auto spawned = base::process::spawn(c);
    if (!spawned) return base::fail(spawned.error().text);
    return ToolServer{std::move(*spawned)};
}

void send(ToolServer& s, const std::string& tool, const json& arguments) {
    const json request{{"jsonrpc", "2.0"}, {"id", s.next_id++}, {"method", "tools/call"},
                       {"params", {{"name", tool}, {"arguments", arguments}}}};
    auto written = base::process::write(s.child, request.dump() + "\n");
    EXPECT_TRUE(written) << written.error().text;
}

// The tool's answer: {"isError", "text"}; an error when none comes within `limit`.
json answer(ToolServer& s, std::chrono::milliseconds limit = 120s) {
    const auto deadline = Clock::now() + limit;
    while (s.pending.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{base::process::output_descriptor(s.child), POLLIN, 0};
        if (left.count() <= 0 || p.fd < 0 || ::poll(&p, 1, int(left.count())) <= 0) break;
        char buffer[4096];
        auto n = base::process::read(s.child, buffer);
        if (!n || *n == 0) break;
        s.pending.append(buffer, *n);
    }
    const auto at = s.pending.find('\n');
    if (at == std::string::npos) return {{"isError", true}, {"text", "no answer from the tool server"}};
    const json line = json::parse(s.pending.substr(0, at), nullptr, false);
    s.pending.erase(0, at + 1);
    if (!line.contains("result")) return {{"isError", true}, {"text", line.dump()}};
    const json& r = line["result"];
    return {{"isError", r.value("isError", false)}, {"text", r["content"][0].value("text", "")}};
}

// A successful call's value.
json value_of(const json& a) {
    EXPECT_EQ(a["isError"], false) << a["text"];
    return json::parse(a["text"].get<std::string>(), nullptr, false);
}

// The windows the tool server started for these folders: the executable, with this test's
// settings folder in its environment, other than the tool server itself.
std::vector<pid_t> windows_of(const Home& home, pid_t server) {
    std::vector<pid_t> found;
    const std::string mark = "XDG_CONFIG_HOME=" + home.config.string();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos || name == std::to_string(server)) continue;
        std::error_code bad;
        if (fs::read_symlink(entry.path() / "exe", bad) != fs::path(QUILLORA_EXECUTABLE)) continue;
        std::ifstream in(entry.path() / "environ", std::ios::binary);
        const std::string environ{std::istreambuf_iterator<char>(in), {}};
        if (environ.find(std::string(1, '\0') + mark + '\0') != std::string::npos || environ.starts_with(mark + '\0'))
            found.push_back(pid_t(std::stoi(name)));
    }
    // A child the window forks (to run pactl or ffmpeg) is the window's executable until it execs:
    // on a busy machine it may be caught then, and it is no window of its own.
    auto parent_of = [](pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("PPid:")) return pid_t(std::stoi(line.substr(5)));
        return pid_t(0);
    };
    const std::vector<pid_t> all = found;
    std::erase_if(found, [&](pid_t pid) { return std::ranges::find(all, parent_of(pid)) != all.end(); });
    return found;
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0 && fs::exists("/proc/" + std::to_string(pid) + "/exe"); }

// Ends the test's windows: asked to, then made to.
void end_windows(const Home& home, pid_t server) {
    auto pids = windows_of(home, server);
    for (pid_t pid : pids) ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + 10s;
    for (pid_t pid : pids) {
        while (alive(pid) && Clock::now() < deadline) std::this_thread::sleep_for(50ms);
        if (alive(pid)) ::kill(pid, SIGKILL);
    }
}

// Whatever ends a test, the windows it started go before the desktop does.
struct WindowsEnder {
    const Home& home;
    pid_t server;
    ~WindowsEnder() { end_windows(home, server); }
};

// The recording status, once the window answers it. A window just started on a loaded machine
// may not get to a status within its 5 s; an assistant asks again.
json first_status(ToolServer& s) {
    for (int tries = 0; tries < 6; ++tries) {
        send(s, "recording_status", json::object());
        const json a = answer(s);
        if (a["isError"] == true && a["text"] == "Quillora didn't answer in time.") continue;
        return value_of(a);
    }
    return {};
}

// The window's kept token for a window, read from its settings file; none when it keeps none.
std::optional<std::string> kept_window_token(const Home& home) {
    std::ifstream in(home.config / "Tarnwick" / "settings.json");
    const json settings = json::parse(in, nullptr, false);
    if (!settings.is_object() || !settings.contains("window_share_token")) return std::nullopt;
    return settings["window_share_token"].get<std::string>();
}

// The recorder's next event, told in a word, within `limit`; a finished take's given in `take`.
std::string next_event(const quillora_capture::Recorder& r, std::chrono::seconds limit,
                       std::optional<quillora_capture::Take>* take = nullptr) {
    namespace event = quillora_capture::event;
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (auto e = r.try_event()) {
            if (std::holds_alternative<event::Started>(*e)) return "Started";
            if (auto* f = std::get_if<event::Finished>(&*e)) {
                if (take) *take = f->take;
                return "Finished";
            }
            if (auto* f = std::get_if<event::Failed>(&*e)) return "Failed: " + f->text;
            return "another event";
        }
        std::this_thread::sleep_for(20ms);
    }
    return "no event";
}

std::string rgb(const std::array<int, 3>& c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]);
}

TEST(WaylandAssistantWindow, AToolServersDisplayRecordingShowsTheDesktop) {
    test_support::TempFolder folders;
    const fs::path runtime = folders.path / "run";
    const Home home{folders.path / "config", folders.path / "data", folders.path / "library"};
    for (const auto& f : {home.config, home.data, home.library}) fs::create_directories(f);
    auto desktop = wayland::start_wayland_desktop(runtime);
    ASSERT_TRUE(desktop) << desktop.error().text;
    auto server = start_tool_server(home, runtime);
    ASSERT_TRUE(server) << server.error().text;
    const WindowsEnder ender{home, server->child.pid};

    // No window runs: the status starts one in this desktop, which allows recording.
    const json status = first_status(*server);
    ASSERT_EQ(status, (json{{"recording_allowed", true}, {"state", "idle"}})) << status.dump();
    ASSERT_EQ(windows_of(home, server->child.pid).size(), 1u) << "one window, in this desktop's session";

    send(*server, "start_recording",
         {{"countdown_secs", 0}, {"microphone", false}, {"system_audio", false}, {"source", {{"kind", "display"}}}});
    auto shared = wayland::answer_dialog(*desktop, true);
    if (!shared) {
        // What the tool said instead, if it said anything.
        const json said = answer(*server, 1s);
        FAIL() << shared.error().text << " The tool answered: " << said.dump();
    }
    const auto answered = Clock::now();
    json started = value_of(answer(*server));
    ASSERT_TRUE(started.contains("recording_id")) << started.dump();
    const std::string id = started["recording_id"];
    const auto began = Clock::now();
    // The client of known colours opens full screen over the window, which by now has answered
    // from its page and so is surely up: one opened before could be mapped under it.
    ASSERT_TRUE(wayland::show_halves(*desktop));
    const auto shown = Clock::now();
    // The pointer crosses the screen while the take runs.
    for (int i = 0; i <= 8; ++i) {
        ASSERT_TRUE(wayland::move_pointer(*desktop, 200 + i * 150, 540));
        std::this_thread::sleep_until(shown + 300ms * (i + 1));
    }
    // A loaded machine may show the client late: the take goes on a second past the last move,
    // so the pointer's last place reaches it.
    std::this_thread::sleep_until(std::max(began + 5s, Clock::now() + 1s));
    send(*server, "stop_recording", json::object());
    const auto asked_stop = Clock::now();
    json stopped = value_of(answer(*server));
    ASSERT_EQ(stopped.value("recording_id", ""), id) << stopped.dump();

    // The take runs from the person's answer to the stop: no shorter than from the tool's answer
    // (5 s, or more where a loaded machine was slow to show the client and move the pointer), less
    // a second, and never longer than from the person's answer, which a loaded machine may answer
    // the tool a second or more after.
    const double secs = stopped.value("recording_secs", 0.0);
    EXPECT_GE(secs, std::chrono::duration<double>(asked_stop - began).count() - 1.0);
    EXPECT_LE(secs, std::chrono::duration<double>(asked_stop - answered).count() + 0.5);
    const fs::path take = home.library / id;
    EXPECT_EQ(stopped["folder"], take.string());
    const fs::path movie = take / "screen.mov";
    auto times = quillora_capture::testing::frame_times(movie);
    ASSERT_TRUE(times && times->size() > 2) << (times ? "too few frames" : times.error().text);
    const double span = times->back() - (*times)[1];
    // The first frame stands for the start while the encoder starts, which a loaded machine
    // was seen to take seconds over; from then on the picture runs to the stop.
    EXPECT_GE(span, 2.5) << "the picture's own span; the second frame came " << (*times)[1] << " s in";
    EXPECT_LE(span, secs + 0.1) << "the picture's own span";
    EXPECT_NEAR(times->back(), secs, 0.5) << "the picture's last frame";
    // Frames kept a second, over that span: the desktop's stream handed on at the rate, less
    // what a loaded machine's encoder leaves out.
    EXPECT_GE(double(times->size() - 2) / span, 12.0) << times->size() << " frames";
    // The whole monitor, and the client's halves where they sit on it, at the take's end, when the
    // client has long been shown: a loaded machine may show it seconds into the take.
    auto halves = columns_at(movie, secs - 0.5, 4);
    ASSERT_EQ(halves.size(), 4u);
    EXPECT_TRUE(reddish(halves[0]) && reddish(halves[1])) << rgb(halves[0]) << " " << rgb(halves[1]);
    EXPECT_TRUE(bluish(halves[2]) && bluish(halves[3])) << rgb(halves[2]) << " " << rgb(halves[3]);

    auto log = quillora_core::events::load(take / "events.json");
    ASSERT_TRUE(log);
    ASSERT_FALSE(log->cursor.empty());
    // The pointer went from left to right across the middle of the screen (from 0.1 to 0.73 of
    // its width, the first places maybe before a late start).
    EXPECT_LT(log->cursor.front().x, 0.45);
    EXPECT_GT(log->cursor.back().x, 0.6);
    EXPECT_NEAR(log->cursor.back().y, 0.5, 0.05);

    base::process::close_input(server->child);
    auto ended = base::process::wait(server->child);
    EXPECT_TRUE(ended && ended->ok());
}

// GNOME's backend finds the window a kept token names by its program and title, and fails outright
// (it ends, on GNOME 43) when that program's window now has no title at all. The token leaves the
// settings file at once, and the words say to try again: the desktop answered a moment before, so
// logging in again is no remedy.
TEST(WaylandGnomeShell, AKeptWindowTokenTheBackendFailsOnLeavesTheSettingsAndSaysToTryAgain) {
    quillora_capture::desktop::tell(quillora_capture::desktop::Kind::Wayland);
    test_support::TempFolder folders;
    const fs::path runtime = folders.path / "run";
    const Home home{folders.path / "config", folders.path / "data", folders.path / "library"};
    for (const auto& f : {home.config, home.data, home.library}) fs::create_directories(f);
    auto desktop = wayland::start_wayland_desktop(runtime, {.gnome_shell = true});
    ASSERT_TRUE(desktop) << desktop.error().text;
    constexpr int width = 640, height = 480;
    ASSERT_TRUE(wayland::show_titled_quarters(*desktop, width, height, "Quarters"));
    auto windows = wayland::shell_windows(*desktop);
    ASSERT_TRUE(windows) << windows.error().text;
    ASSERT_EQ(windows->size(), 1u);
    ASSERT_EQ(windows->front().title, "Quarters");
    const std::string program = windows->front().app_id;

    // The program's window shared once through the dialog, the one window it offers, before the
    // window runs (its own would be offered too, in no set order): the desktop's token is kept
    // with the settings as the window keeps it.
    std::string token;
    {
        auto r = quillora_capture::Recorder::spawn();
        quillora_capture::Options o;
        o.source = quillora_capture::source::Window{0};
        o.microphone = false;
        o.fps = 30;
        const fs::path folder = folders.path / "first";
        fs::create_directories(folder);
        r.start(folder, o);
        auto shared = wayland::answer_dialog(*desktop, true);
        ASSERT_TRUE(shared) << shared.error().text;
        ASSERT_EQ(next_event(r, 30s), "Started");
        std::this_thread::sleep_for(1s);
        r.stop();
        std::optional<quillora_capture::Take> take;
        ASSERT_EQ(next_event(r, 60s, &take), "Finished");
        EXPECT_EQ(take->width, unsigned(width)) << "the program's window was shared";
        ASSERT_TRUE(take->share_token && take->share_token->window);
        token = take->share_token->token;
    }
    fs::create_directories(home.config / "Tarnwick");
    std::ofstream(home.config / "Tarnwick" / "settings.json") << json{{"window_share_token", token}}.dump();

    // The program's window now has no title: GNOME's backend fails on the token.
    ASSERT_TRUE(wayland::drop_title(*desktop));
    windows = wayland::shell_windows(*desktop);
    ASSERT_TRUE(windows) << windows.error().text;
    ASSERT_EQ(windows->size(), 1u);
    ASSERT_EQ(windows->front().app_id, program) << "the same program's window";
    ASSERT_FALSE(windows->front().title) << "without a title";

    auto server = start_tool_server(home, runtime);
    ASSERT_TRUE(server) << server.error().text;
    const WindowsEnder ender{home, server->child.pid};
    const json status = first_status(*server);
    ASSERT_EQ(status.value("state", ""), "idle") << status.dump();
    ASSERT_EQ(kept_window_token(home), token) << "the window keeps the token it was given";
    send(*server, "start_recording",
         {{"countdown_secs", 0}, {"microphone", false}, {"system_audio", false}, {"source", {{"kind", "window"}}}});
    const json failed = answer(*server);
    ASSERT_EQ(failed["isError"], true) << failed.dump();
    const std::string words = failed["text"];
    EXPECT_EQ(words.find("log in again"), std::string::npos) << words;
    EXPECT_NE(words.find("try again"), std::string::npos) << words;
    EXPECT_FALSE(kept_window_token(home)) << "the token the desktop failed on is still kept: " << token;
    send(*server, "recording_status", json::object());
    EXPECT_EQ(value_of(answer(*server)).value("state", ""), "idle") << "ready for the next start";

    base::process::close_input(server->child);
    auto ended = base::process::wait(server->child);
    EXPECT_TRUE(ended && ended->ok());
}

}  // namespace
