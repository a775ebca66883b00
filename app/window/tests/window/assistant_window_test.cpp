// An assistant records in the real window under Xvfb: the official SDK client drives
// `quillora mcp`, which reaches this process's listener over the remote control, and the
// window's recording flow answers from its queue through ffmpeg's capture. One SDK session and
// one window per test, and one test per process as ctest runs them: the request queue is the
// process's own, and every root view still mounted would drain it.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/mcp/tests/sdk_client.h"
#include "app/remote/handle.h"
#include "app/shell/instance.h"
#include "app/shell/settings.h"
#include "app/window/start.h"
#include "app/window/tests/environment.h"
#include "app/window/tests/window/waits.h"
#include "app/window/views/app.h"
#include "app/window/views/recording.h"
#include "app/window/views/window_state.h"
#include "base/process.h"
#include "base/testing/descendants.h"
#include "capture/ffmpeg/writer.h"
#include "capture/testing/screen.h"
#include "core/project.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"

namespace fs = std::filesystem;
namespace drive = ui::host::testing;
using namespace std::chrono_literals;
using namespace quillora;
using window_tests::is;
using window_tests::pause_for;
using window_tests::wait_until;
using nlohmann::json;

namespace {

// The root view as start-up mounts it, with the listener that `quillora mcp` reaches.
struct App {
    std::optional<views::WindowState> state;
    std::shared_ptr<ui::host::Window> window;
    instance::Claimed claimed;

    App() {
        window_tests::reset();
        views::StateProbe probe{[this](const views::WindowState& seen) { state = seen; }};
        auto opened = ui::host::open(window_settings(), ui::provide(views::recording::system_services(),
                                                                     ui::provide(probe, window_root())));
        EXPECT_TRUE(opened) << opened.error().text;
        if (!opened) return;
        window = *opened;
        EXPECT_TRUE(wait_until([&] { return ui::host::page_ready(*window); }));
        EXPECT_TRUE(drive::wait_for(*window, "!!document.querySelector('.kit-record')"));
        claimed = instance::claim(window_tests::environment().config / "Tarnwick",
                                  [](const base::json::Value& r) { return remote::handle(r); });
        EXPECT_TRUE(claimed.lock);
    }
    std::string label() {
        auto v = drive::query(*window, "document.querySelector('.kit-record').textContent");
        return v && v->is_string() ? v->get<std::string>() : "";
    }
};

// The SDK client as a child: one tool call per line in, one answer per line out. Its answers
// are awaited while the window's loop runs, as the window answers the recording tools.
struct Assistant {
    base::process::Child child;
    std::string pending;
    bool up = false;

    Assistant() {
        auto node = base::process::find_program("node");
        auto npm = base::process::find_program("npm");
        if (!node || !npm) return;
        auto folder = sdk_client::prepared(*npm);
        EXPECT_TRUE(folder) << folder.error().text;
        if (!folder) return;
        const auto& env = window_tests::environment();
        base::process::Command c;
        c.argv = {node->string(), (*folder / "steps.mjs").string(), QUILLORA_EXECUTABLE,
                  "XDG_CONFIG_HOME=" + env.config.string(), "QUILLORA_LIBRARY=" + env.library.string(),
                  "ORVANDEL_LIBRARY=" + env.shared.string(), "DISABLE_UPDATE_CHECK=1"};
        c.cwd = *folder;
        c.input = base::process::In::Pipe;
        c.output = base::process::Out::Stream;
        c.error = base::process::Out::Inherit;
        c.timeout = 5min;
        auto spawned = base::process::spawn(c);
        EXPECT_TRUE(spawned) << spawned.error().text;
        if (!spawned) return;
        child = std::move(*spawned);
        auto hello = line(60s);
        up = hello && (*hello)["connected"] == true;
        EXPECT_TRUE(up) << "the SDK client didn't connect";
    }
    ~Assistant() {
        if (child.pid > 0) {
            base::process::close_input(child);
            (void)base::process::wait(child);
        }
    }

    // The next line of the client's output, read without blocking the window.
    std::optional<json> line(std::chrono::milliseconds limit) {
        bool ended = false;
        auto complete = [&] { return pending.find('\n') != std::string::npos; };
        wait_until([&] {
            if (complete() || ended) return true;
            pollfd p{base::process::output_descriptor(child), POLLIN, 0};
            if (p.fd < 0 || ::poll(&p, 1, 0) <= 0) return false;
            char buffer[4096];
            auto n = base::process::read(child, buffer);
            if (!n || *n == 0) ended = true;
            else pending.append(buffer, *n);
            return complete() || ended;
        }, limit);
        auto at = pending.find('\n');
        if (at == std::string::npos) return std::nullopt;
        auto text = pending.substr(0, at);
        pending.erase(0, at + 1);
        return json::parse(text, nullptr, false);
    }
    void send(const std::string& tool, json arguments = json::object()) {
        auto written = base::process::write(child, json{{"name", tool}, {"arguments", arguments}}.dump() + "\n");
        EXPECT_TRUE(written) << written.error().text;
    }
    // The tool's answer: {"isError", "text"}.
    json answer(std::chrono::milliseconds limit = 60s) {
        auto got = line(limit);
        EXPECT_TRUE(got) << "no answer from the client";
        return got ? *got : json{{"isError", true}, {"text", "no answer"}};
    }
    json call(const std::string& tool, json arguments = json::object()) {
        send(tool, std::move(arguments));
        return answer();
    }
    // A successful call's value.
    json value(const std::string& tool, json arguments = json::object()) {
        json a = call(tool, std::move(arguments));
        EXPECT_EQ(a["isError"], false) << a["text"];
        return json::parse(a["text"].get<std::string>(), nullptr, false);
    }
};

double probed_seconds(const fs::path& video) {
    base::process::Command c;
    c.argv = {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", video.string()};
    c.timeout = 60s;
    auto done = base::process::run(c);
    if (!done || !done->ok()) return -1;
    try {
        return std::stod(done->output);
    } catch (...) {
        return -1;
    }
}

}  // namespace

TEST(AssistantWindow, StartStopAndExportFromTheSdk) {
    App app;
    ASSERT_TRUE(app.window);
    Assistant assistant;
    ASSERT_TRUE(base::process::find_program("node")) << "node and npm are needed for the SDK client (make setup installs them)";
    ASSERT_TRUE(assistant.up);

    EXPECT_EQ(assistant.value("recording_status"), (json{{"recording_allowed", true}, {"state", "idle"}}));

    auto asked = std::chrono::steady_clock::now();
    json started = assistant.value("start_recording", {{"countdown_secs", 0}, {"microphone", false}});
    ASSERT_TRUE(started.contains("recording_id")) << started.dump();
    const std::string id = started["recording_id"];
    EXPECT_TRUE(started["started_at"].is_string());
    EXPECT_TRUE(is<views::status::Recording>(app.state->status.peek()));
    EXPECT_EQ(app.label(), "Stop");
    json now = assistant.value("recording_status");
    EXPECT_EQ(now["state"], "recording");
    EXPECT_EQ(now["started_by"], "MCP");  // the tool server names no assistant
    EXPECT_EQ(now["recording_id"], id);

    pause_for(3s);
    json stopped = assistant.value("stop_recording");
    EXPECT_EQ(stopped["stopped_by"], "stop_recording");
    EXPECT_EQ(stopped["recording_id"], id);
    // About 3 s: no longer than the time since the start was asked for; on a loaded machine
    // ffmpeg's capture falls behind the clock and the movie comes out shorter.
    const double secs = stopped["recording_secs"].get<double>();
    EXPECT_GE(secs, 1.0);
    EXPECT_LE(secs, std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
    const fs::path folder = window_tests::environment().library / id;
    EXPECT_EQ(stopped["folder"], folder.string());
    for (auto name : {"screen.mov", "events.json", "project.json"}) EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(wait_until([&] { return is<views::status::Idle>(app.state->status.peek()); }));
    EXPECT_EQ(app.state->selected.peek(), folder);
    EXPECT_EQ(assistant.value("recording_status")["last_recording"], stopped);

    json exported = assistant.value("export", {{"take", id}, {"format", "mp4"}});
    ASSERT_TRUE(exported.contains("file")) << exported.dump();
    fs::path video = exported["file"].get<std::string>();
    EXPECT_EQ(video.extension(), ".mp4");
    EXPECT_NEAR(probed_seconds(video), stopped["recording_secs"].get<double>(), 0.6);
}

// A recorder that hangs (the grab, then the encoder, stopped as a frozen X server or a stalled
// disk leaves it) ends the assistant's recording within seconds: the status leaves "recording"
// and says why, a stop is answered, asked before or after the end, and the take opens with what
// was written.
TEST(AssistantWindow, AHungRecorderEndsTheRecordingAndTheTakeOpens) {
    App app;
    ASSERT_TRUE(app.window);
    Assistant assistant;
    ASSERT_TRUE(base::process::find_program("node")) << "node and npm are needed for the SDK client (make setup installs them)";
    ASSERT_TRUE(assistant.up);
    struct Case {
        bool grabber;
        bool stop_at_once;  // stop_recording right after the hang, before the recording ended
        const char* why;
    } cases[] = {{true, false, "the screen grab stopped responding"}, {false, true, "the video encoder stopped responding"}};
    for (auto c : cases) {
        SCOPED_TRACE(c.why);
        json started = assistant.value("start_recording", {{"countdown_secs", 0}, {"microphone", false}});
        const std::string id = started.value("recording_id", "");
        ASSERT_FALSE(id.empty()) << started.dump();
        pause_for(2500ms);
        const fs::path folder = window_tests::environment().library / id;
        // The recording's own: the last take's compaction runs an ffmpeg too.
        int hung = 0;
        for (int pid : quillora_capture::testing::children_named(getpid(), "ffmpeg")) {
            const std::string line = quillora_capture::testing::command_line(pid);
            if (c.grabber ? line.find("x11grab") != std::string::npos
                          : line.find((folder / "screen.mov").string()) != std::string::npos)
                hung = pid;
        }
        ASSERT_GT(hung, 0);
        ::kill(hung, SIGSTOP);
        const auto stopped_at = std::chrono::steady_clock::now();
        auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped_at).count(); };
        const std::string told = "The recording stopped early: " + std::string(c.why) + ".";
        // The watch gives up on a hung recorder after its stall limit and on its drain after the
        // drain limit (about 6 s when quiet); without it the recording would hang for good. The
        // bound adds a busy machine's room: on two cores beside eight other tests it took 11 s.
        namespace capture = quillora_capture::ffmpeg;
        constexpr double hang_bound =
            std::chrono::duration<double>(capture::stall_limit + capture::drain_limit + 15s).count();
        if (c.stop_at_once) {
            json answer = assistant.call("stop_recording");
            EXPECT_LT(since(), hang_bound);
            EXPECT_EQ(answer["isError"], true);
            EXPECT_TRUE(answer["text"].get<std::string>().starts_with(told)) << answer["text"];
        }
        json status;
        while (since() < hang_bound + 5) {
            status = assistant.value("recording_status");
            if (status.contains("last_recording") && status["last_recording"].value("recording_id", "") == id) break;
            pause_for(500ms);
        }
        std::fprintf(stderr, "%s: the status said why %.1f s after the hang\n", c.why, since());
        EXPECT_LT(since(), hang_bound);
        EXPECT_EQ(status["state"], "idle");
        EXPECT_TRUE(status["last_recording"].value("failed", "").starts_with(told)) << status.dump();
        if (!c.stop_at_once) {
            json answer = assistant.call("stop_recording");
            EXPECT_EQ(answer["isError"], true);
            EXPECT_TRUE(answer["text"].get<std::string>().starts_with(told)) << answer["text"];
        }
        // The take opens with what was written.
        EXPECT_EQ(app.state->selected.peek(), folder);
        auto project = quillora_core::project::Project::load(folder / "project.json");
        ASSERT_TRUE(project) << project.error().text;
        EXPECT_GT(project->duration, 0.9);
        EXPECT_NEAR(probed_seconds(folder / "screen.mov"), project->duration, 0.6);
        EXPECT_TRUE(wait_until([&] { return !quillora_capture::testing::process_alive(hung); }, 10s));
    }
}

// The person clicks the record button during the assistant's countdown; a recording the
// assistant cancels goes to the Trash; once the person unticks the box in the assistant dialog,
// the status says so and a start is refused.
TEST(AssistantWindow, CountdownClickedOffCancelledAndTurnedOff) {
    App app;
    ASSERT_TRUE(app.window);
    Assistant assistant;
    ASSERT_TRUE(base::process::find_program("node")) << "node and npm are needed for the SDK client (make setup installs them)";
    ASSERT_TRUE(assistant.up);

    assistant.send("start_recording", {{"countdown_secs", 10}, {"microphone", false}});
    ASSERT_TRUE(wait_until([&] { return is<views::status::Countdown>(app.state->status.peek()); }));
    const fs::path waiting = app.state->remote.peek().asked->dir;
    EXPECT_TRUE(drive::wait_for(*app.window, "document.querySelector('.kit-record').textContent === 'Cancel'"));
    EXPECT_TRUE(drive::wait_for(*app.window, "/^Recording in \\d+$/.test(document.querySelector('.record-countdown')?.textContent)"));
    pause_for(1500ms);
    auto shot = drive::screenshot(*app.window, "assistant_countdown.png");
    ASSERT_TRUE(shot) << shot.error().text;
    ASSERT_TRUE(drive::click(*app.window, ".kit-toolbar button.kit-record"));
    json called_off = assistant.answer();
    EXPECT_EQ(called_off["isError"], true);
    EXPECT_EQ(called_off["text"], "The person cancelled the recording during the countdown.");
    EXPECT_FALSE(fs::exists(waiting));
    EXPECT_TRUE(is<views::status::Idle>(app.state->status.peek()));

    json started = assistant.value("start_recording", {{"countdown_secs", 0}, {"microphone", false}});
    const std::string id = started.value("recording_id", "");
    ASSERT_FALSE(id.empty()) << started.dump();
    pause_for(1s);
    EXPECT_EQ(assistant.value("cancel_recording"), (json{{"cancelled", true}, {"recording_id", id}}));
    EXPECT_FALSE(fs::exists(window_tests::environment().library / id));
    EXPECT_TRUE(fs::exists(window_tests::environment().data / "Trash" / "files" / id));
    EXPECT_TRUE(is<views::status::Idle>(app.state->status.peek()));

    // Unticked in the assistant dialog of this window.
    ASSERT_TRUE(drive::query(*app.window, "([...document.querySelectorAll('.kit-header .kit-btn')]"
                                          ".find(b => b.textContent === 'MCP').id = 'mcp-button', true)"));
    ASSERT_TRUE(drive::click(*app.window, "#mcp-button"));
    ASSERT_TRUE(drive::wait_for(*app.window, "!!document.querySelector('.kit-connect-body > label.check > input')"));
    ASSERT_TRUE(drive::click(*app.window, ".kit-connect-body > label.check > input"));
    ASSERT_TRUE(wait_until([] { return !settings::Settings::load().allow_mcp_recording; }));
    json status = assistant.value("recording_status");
    EXPECT_EQ(status["recording_allowed"], false);
    EXPECT_EQ(status["state"], "idle");
    json refused = assistant.call("start_recording", {{"countdown_secs", 0}});
    EXPECT_EQ(refused["isError"], true);
    EXPECT_EQ(refused["text"], remote::turned_off);
    EXPECT_EQ(app.state->remote.peek().asked, std::nullopt);
}

// No window runs: the tool server starts the application on this X server and the status comes
// from the started window. The window, detached from the tool server, comes back to this process
// as an orphan and ends with the test, so neither it nor the X server it holds runs on.
TEST(AssistantWindow, StatusStartsTheWindowWhenNoneRuns) {
    test_support::adopt_orphans();
    struct EndsTheWindow {
        ~EndsTheWindow() {
            const auto windows = test_support::children_running(QUILLORA_EXECUTABLE);
            EXPECT_EQ(windows.size(), 1u) << "the window the tool server started";
            EXPECT_EQ(test_support::end_children(windows), 0) << "the window didn't end when asked";
        }
    } ends_the_window;
    window_tests::reset();
    const auto& env = window_tests::environment();
    base::process::Command mcp;
    mcp.argv = {QUILLORA_EXECUTABLE, "mcp"};
    mcp.env = {{"XDG_CONFIG_HOME", env.config.string()}, {"QUILLORA_LIBRARY", env.library.string()},
               {"DISABLE_UPDATE_CHECK", "1"}};
    mcp.input = base::process::In::Text;
    mcp.input_text = R"({"id":1,"method":"tools/call","params":{"name":"recording_status","arguments":{}}})" "\n";
    mcp.timeout = 120s;
    auto started = std::chrono::steady_clock::now();
    auto served = base::process::run(mcp);
    ASSERT_TRUE(served) << served.error().text;
    ASSERT_TRUE(served->ok()) << base::process::describe(*served) << served->error;
    std::fprintf(stderr, "answered after %.1f s\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    json result = json::parse(served->output, nullptr, false)["result"];
    ASSERT_EQ(result["isError"], false) << result.dump();
    EXPECT_EQ(json::parse(result["content"][0]["text"].get<std::string>()),
              (json{{"recording_allowed", true}, {"state", "idle"}}));
    EXPECT_TRUE(fs::exists(env.config / "Tarnwick" / "instance.port"));
}
