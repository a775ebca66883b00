// The application's end of the remote control: the gate, the start's checks, the queue and the
// waits, without a display.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/remote/handle.h"
#include "app/remote/sources.h"
#include "app/shell/settings.h"
#include "base/testing/temp_folder.h"
#include "capture/wayland/portal_linux.h"

namespace fs = std::filesystem;
using quillora::remote::Json;
using namespace std::chrono_literals;

namespace {

// Builds the system that handle and parse_start consult, with fixed lists in place of the real
// desktop. Initialisation is by position, so the order of the lambdas must follow System's
// members. The three flags set the recording gate, the screen permission and whether the session
// is Wayland, so fake(true, false) means allowed by the settings but refused by the screen.
quillora::remote::System fake(bool allowed = true, bool screen = true, bool wayland = false) {
    return {[allowed] { return allowed; },
            [] {
                // The second display lies left of the main one and has a negative origin, so
                // negative coordinates are ordinary input here. Its id, 7, is not its place in the
                // list, which shows lookups go by id.
                return std::vector<quillora_capture::DisplayInfo>{{0, 0, 1512, 982, 1, true}, {-1920, -200, 1920, 1080, 7, false}};
            },
            [] {
                // Safari appears twice, in different case: 11 is off screen and listed first, 12
                // is on screen. The window checks below depend on this pair.
                return std::vector<quillora_capture::WindowInfo>{{"Finder", "", 10, false},
                                                                 {"Safari", "Docs", 11, false},
                                                                 {"safari", "Export", 12, true},
                                                                 {"Terminal", "zsh", 13, true}};
            },
            [] {
                return std::vector<quillora_capture::Microphone>{{"mic-a", "Studio Mic", false}, {"mic-b", "Built-in", true}};
            },
            [screen]() -> std::optional<std::string> {
                // An empty optional means nothing stands in the way of recording; a text is the
                // refusal itself.
                if (screen) return std::nullopt;
                return std::string(quillora::remote::permission_text);
            },
            [wayland] { return wayland; },
            [](std::string_view name) -> base::Result<std::string> {
                if (name == "Taken") return base::fail("There is already a take named Taken.");
                return std::string(name);
            }};
}

// Answers every queued request with its operation's name until stopped.
struct Drainer {
    std::atomic<bool> stop{false};
    std::vector<std::string> clients;
    // Declared last because members are initialised in order and the thread uses stop and clients
    // as soon as it starts.
    std::thread thread{[this] {
        while (!stop) {
            for (auto& r : quillora::remote::take_requests()) {
                // Noted before the reply is sent, so a test that has its answer from handle can
                // already find the client here.
                clients.push_back(r.client);
                // Indexed by the position of the operation in the variant, so this order must
                // match the variant's alternatives.
                const char* names[] = {"start", "stop", "cancel", "status"};
                quillora::remote::send(r.reply, Json{{"op", names[r.op.index()]}});
            }
            std::this_thread::sleep_for(5ms);
        }
    }};
    // Runs also when an ASSERT leaves the test early. Without the join, destroying a running
    // std::thread would end the whole process.
    ~Drainer() {
        stop = true;
        thread.join();
    }
};

// Turns either outcome into text, so a request that was answered when a refusal was expected fails
// the comparison and shows the answer it got.
std::string refusal(const quillora::remote::Answer& a) { return a ? "answered " + a->dump() : a.error().text; }

}  // namespace

// Status passes the closed gate and comes back from the queue with the Drainer's echo of its name.
// The other operations are refused with the same text, even the unknown "restart", so the gate is
// looked at before the operation's name.
TEST(RemoteHandle, TurnedOffAnswersOnlyStatus) {
    Drainer drainer;
    const auto off = fake(false);
    auto status = quillora::remote::handle(Json{{"op", "status"}, {"client", "Claude Code"}}, off);
    ASSERT_TRUE(status) << status.error().text;
    EXPECT_EQ(*status, (Json{{"op", "status"}}));
    for (const char* op : {"sources", "start", "stop", "cancel", "restart"})
        EXPECT_EQ(refusal(quillora::remote::handle(Json{{"op", op}}, off)), quillora::remote::turned_off) << op;

    const auto on = fake(true);
    EXPECT_EQ(refusal(quillora::remote::handle(Json{{"op", "restart"}}, on)), "no request restart");
    // An operation that isn't a string is read as an empty name, which leaves the refusal ending
    // in a space.
    EXPECT_EQ(refusal(quillora::remote::handle(Json{{"op", 5}}, on)), "no request ");
    EXPECT_EQ(*quillora::remote::handle(Json{{"op", "stop"}, {"args", {{"recording_id", " x "}}}}, on), (Json{{"op", "stop"}}));
    EXPECT_EQ(*quillora::remote::handle(Json{{"op", "start"}}, on), (Json{{"op", "start"}}));
    EXPECT_EQ(drainer.clients.front(), "Claude Code");
    // The last request named no client, so it was queued under the default name.
    EXPECT_EQ(drainer.clients.back(), "MCP");
}

TEST(RemoteHandle, StopIdsAreTrimmedAndBlankMeansNone) {
    // The outer optional tells whether a request filled the slot, the inner one whether it carried
    // an id. Assigning an empty id still fills the outer one, so "came without an id" differs from
    // "never came".
    std::optional<std::optional<std::string>> seen[3];
    std::thread ui([&] {
        // Ends after three requests, so the join below returns once all three calls have been
        // queued. Each handle call waits for its reply before the next is made, so slots follow
        // the order of the calls.
        for (int got = 0; got < 3;) {
            for (auto& r : quillora::remote::take_requests()) {
                if (auto* stop = std::get_if<quillora::remote::op::Stop>(&r.op)) seen[got] = stop->id;
                if (auto* cancel = std::get_if<quillora::remote::op::Cancel>(&r.op)) seen[got] = cancel->id;
                ++got;
                // The content doesn't matter, but without a reply handle would go on waiting.
                quillora::remote::send(r.reply, nullptr);
            }
            std::this_thread::sleep_for(5ms);
        }
    });
    const auto on = fake();
    quillora::remote::handle(Json{{"op", "stop"}, {"args", {{"recording_id", "  2026-12-12 10.00.00 "}}}}, on);
    quillora::remote::handle(Json{{"op", "cancel"}, {"args", {{"recording_id", "  "}}}}, on);
    // A number is not taken as an id: 5 counts as none, just like the blank text before it.
    quillora::remote::handle(Json{{"op", "stop"}, {"args", {{"recording_id", 5}}}}, on);
    // The join comes before the checks so that everything the thread wrote to seen is visible
    // here.
    ui.join();
    EXPECT_EQ(*seen[0], std::optional<std::string>("2026-12-12 10.00.00"));
    EXPECT_EQ(*seen[1], std::nullopt);
    EXPECT_EQ(*seen[2], std::nullopt);
}

// Nothing takes from the queue during this test, so handle has to give up by itself, after no less
// than five seconds.
TEST(RemoteHandle, AnUndrainedStatusRunsOutOfTime) {
    const auto started = std::chrono::steady_clock::now();
    auto answer = quillora::remote::handle(Json{{"op", "status"}}, fake());
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(refusal(answer), "Quillora didn't answer in time.");
    EXPECT_GE(took, 5s);
    // Drained later, the request still holds a channel; its answer reaches nobody.
    auto late = quillora::remote::take_requests();
    // Giving up doesn't withdraw the request from the queue. Taking it here also keeps it from
    // turning up in a later test of the same process.
    ASSERT_EQ(late.size(), 1u);
    quillora::remote::send(late[0].reply, Json(1));
}

TEST(RemoteHandle, ADroppedRequestIsAnsweredAtOnce) {
    std::thread ui([] {
        for (;;) {
            auto taken = quillora::remote::take_requests();
            // Returning destroys the taken requests together with their reply channels, and that
            // is what wakes the waiting handle.
            if (!taken.empty()) return;  // dropped unanswered
            std::this_thread::sleep_for(5ms);
        }
    });
    const auto started = std::chrono::steady_clock::now();
    // The words are those of a request that ran out of time, so the elapsed time is checked as
    // well.
    EXPECT_EQ(refusal(quillora::remote::handle(Json{{"op", "stop"}}, fake())), "Quillora didn't answer in time.");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    ui.join();
}

TEST(RemoteHandle, StartChecks) {
    const auto system = fake();
    // The parse result is dereferenced unchecked, so the texts passed in must be valid JSON.
    auto wire = [](const char* text) { return *desktop_kit::mcp::parse(text); };
    auto parsed = [&](const char* args) { return quillora::remote::parse_start(wire(args), system); };

    // Null arguments are accepted and leave each setting at its default.
    auto defaults = parsed("null");
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->source, quillora_capture::Source(quillora_capture::source::UnderPointer{}));
    EXPECT_EQ(defaults->source_json, (Json{{"display", "the one the pointer is on"}, {"kind", "display"}}));
    EXPECT_TRUE(defaults->microphone);
    EXPECT_EQ(defaults->microphone_device, std::nullopt);
    // Left unset rather than false, so a request that says nothing about system audio differs from
    // one that turns it off.
    EXPECT_EQ(defaults->system_audio, std::nullopt);
    EXPECT_EQ(defaults->countdown_secs, 3u);
    EXPECT_EQ(defaults->max_duration_secs, 600u);
    EXPECT_EQ(defaults->name, std::nullopt);

    // A null refusal means the arguments are accepted. The numbers sit on both sides of each
    // limit: a countdown of 10 passes and 11 doesn't, 7200 seconds pass and 7201 don't, a width of
    // 16 passes and 15.9 doesn't. A window_id written as the string "11" is not an id, so alone it
    // is refused and beside an app the app decides. The refusal for "Mail " repeats the name with
    // its space, as it was given.
    struct { const char* args; const char* refused; } cases[] = {
        {"{\"countdown_secs\":10}", nullptr},
        {"{\"countdown_secs\":0}", nullptr},
        {"{\"countdown_secs\":11}", "countdown_secs is at most 10"},
        {"{\"max_duration_secs\":7200}", nullptr},
        {"{\"max_duration_secs\":7201}", "max_duration_secs is from 1 to 7200"},
        {"{\"max_duration_secs\":0}", "max_duration_secs is from 1 to 7200"},
        {"{\"source\":{\"kind\":\"region\",\"x\":0,\"y\":0,\"width\":15.9,\"height\":400}}", "a region is at least 16 points wide and high"},
        {"{\"source\":{\"kind\":\"region\",\"x\":-40,\"y\":-30.5,\"width\":16,\"height\":16}}", nullptr},
        {"{\"source\":{\"kind\":\"region\",\"x\":0,\"y\":0,\"width\":\"100\",\"height\":400}}", "a region needs x, y, width and height"},
        {"{\"source\":{\"kind\":\"display\",\"display_id\":7}}", nullptr},
        {"{\"source\":{\"kind\":\"display\",\"display_id\":8}}", "no display 8: list_sources gives them"},
        {"{\"source\":{\"kind\":\"window\",\"window_id\":99}}", "no window 99: list_sources gives them"},
        {"{\"source\":{\"kind\":\"window\",\"window_id\":\"11\",\"app\":\" SAFARI \"}}", nullptr},
        {"{\"source\":{\"kind\":\"window\",\"app\":\"Mail \"}}", "no window of Mail : list_sources gives the windows"},
        {"{\"source\":{\"kind\":\"window\",\"window_id\":\"11\"}}", "a window is chosen by window_id or app"},
        {"{\"source\":{\"kind\":\"Window\"}}", "source kind is display, window or region, not Window"},
        {"{\"microphone_device\":\"mic-c\"}", "no microphone mic-c: list_sources gives them"},
        {"{\"microphone_device\":\" built-in \"}", nullptr},
        {"{\"name\":\"Taken\"}", "There is already a take named Taken."},
    };
    for (auto c : cases) {
        auto start = parsed(c.args);
        if (c.refused) {
            ASSERT_FALSE(start) << c.args;
            EXPECT_EQ(start.error().text, c.refused) << c.args;
        } else {
            // The streamed text is evaluated on failure alone, so error() isn't called on a start
            // that was accepted.
            EXPECT_TRUE(start) << c.args << ": " << start.error().text;
        }
    }

    // Written as floating-point numbers, or negative, a count takes its default.
    EXPECT_EQ(parsed("{\"countdown_secs\":5.0}")->countdown_secs, 3u);
    // Unlike 0, which is refused as out of range, -5 isn't read as a count at all and gives 600.
    EXPECT_EQ(parsed("{\"max_duration_secs\":-5}")->max_duration_secs, 600u);
    auto region = parsed("{\"source\":{\"kind\":\"region\",\"x\":-40,\"y\":-30.5,\"width\":16,\"height\":16}}");
    EXPECT_EQ(region->source, quillora_capture::Source(quillora_capture::Area{-40, -30.5, 16, 16}));
    // Compared as text because JSON values 16 and 16.0 compare equal; the dump shows that whole
    // numbers in the request come out as floating point.
    EXPECT_EQ(region->source_json.dump(), "{\"height\":16.0,\"kind\":\"region\",\"width\":16.0,\"x\":-40.0,\"y\":-30.5}");
    // Of two windows of the app, the one on screen, though later in the list.
    auto window = parsed("{\"source\":{\"kind\":\"window\",\"window_id\":\"11\",\"app\":\" SAFARI \"}}");
    // The string "11" is ignored, " SAFARI " is trimmed and matched without regard to case, and of
    // the matches 11 and 12 the second is on screen.
    EXPECT_EQ(window->source, quillora_capture::Source(quillora_capture::source::Window{12}));
    // The app and title come from the window that was found, not from the request's spelling.
    EXPECT_EQ(window->source_json, (Json{{"app", "safari"}, {"kind", "window"}, {"title", "Export"}, {"window_id", 12}}));
    // A microphone can be given by name as well as by device: " built-in " matches "Built-in" and
    // becomes mic-b. The device is resolved even when the microphone is turned off.
    EXPECT_EQ(parsed("{\"microphone_device\":\" built-in \",\"microphone\":false}")->microphone_device, "mic-b");
    EXPECT_FALSE(parsed("{\"microphone\":false}")->microphone);
    EXPECT_EQ(parsed("{\"system_audio\":true}")->system_audio, true);

    // Without the permission nothing else is looked at.
    auto refused = quillora::remote::parse_start(wire("{\"countdown_secs\":99}"), fake(true, false));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, quillora::remote::permission_text);
}

// No thread drains the queue here, so an answer shows that sources are gathered inside handle
// without waiting for the window.
TEST(RemoteHandle, SourcesAreAnsweredOnTheSpot) {
    auto answer = quillora::remote::handle(Json{{"op", "sources"}}, fake());
    ASSERT_TRUE(answer);
    // The dump fixes the wire format: keys in alphabetical order, sizes and positions as floating
    // point, ids as whole numbers.
    EXPECT_EQ(answer->dump(),
              "{\"displays\":[{\"display_id\":1,\"height\":982.0,\"main\":true,\"width\":1512.0,\"x\":0.0,\"y\":0.0},"
              "{\"display_id\":7,\"height\":1080.0,\"main\":false,\"width\":1920.0,\"x\":-1920.0,\"y\":-200.0}],"
              "\"microphones\":[{\"default\":false,\"device\":\"mic-a\",\"name\":\"Studio Mic\"},"
              "{\"default\":true,\"device\":\"mic-b\",\"name\":\"Built-in\"}],"
              "\"records_system_audio\":true,\"records_windows_and_regions\":true,"
              "\"windows\":[{\"app\":\"Finder\",\"on_screen\":false,\"title\":\"\",\"window_id\":10},"
              "{\"app\":\"Safari\",\"on_screen\":false,\"title\":\"Docs\",\"window_id\":11},"
              "{\"app\":\"safari\",\"on_screen\":true,\"title\":\"Export\",\"window_id\":12},"
              "{\"app\":\"Terminal\",\"on_screen\":true,\"title\":\"zsh\",\"window_id\":13}]}");
    auto without = quillora::remote::handle(Json{{"op", "sources"}}, fake(true, false));
    // A missing permission doesn't refuse the request; it is reported beside the lists. Indexing a
    // missing key yields null, so its absence would fail this comparison.
    EXPECT_EQ((*without)["screen_recording_permission"], quillora::remote::permission_text);
    EXPECT_EQ((*without)["records_windows_and_regions"], false) << "nothing records without the screen";
    // With no displays the key still holds an empty array, not null, so a reader can loop over it
    // unconditionally.
    EXPECT_EQ(quillora::remote::sources_answer({}, {}, {}, std::nullopt)["displays"], Json::array());
}

TEST(RemoteHandle, OnWaylandTheDesktopPicksTheWindowAndAMissingPortalIsNamed) {
    auto wayland = fake(true, true, true);
    auto wire = [](const char* text) { return *desktop_kit::mcp::parse(text); };
    auto sources = quillora::remote::handle(Json{{"op", "sources"}}, wayland);
    ASSERT_TRUE(sources);
    EXPECT_EQ((*sources)["windows_note"], quillora::remote::desktop_picks_windows_text);
    EXPECT_EQ((*sources)["records_windows_and_regions"], true);
    EXPECT_FALSE(quillora::remote::handle(Json{{"op", "sources"}}, fake())->contains("windows_note")) << "X11 lists them";

    auto window = quillora::remote::parse_start(wire("{\"source\":{\"kind\":\"window\"}}"), wayland);
    ASSERT_TRUE(window) << window.error().text;
    // Id 0 stands for the window the desktop will ask about. The same request without Wayland is
    // refused, because there it must name an id or an app.
    EXPECT_EQ(window->source, quillora_capture::Source(quillora_capture::source::Window{0}));
    EXPECT_EQ(window->source_json["kind"], "window");
    // Window 12 is in the fake's list, yet an id is refused here because on Wayland the choice
    // isn't the caller's.
    auto by_id = quillora::remote::parse_start(wire("{\"source\":{\"kind\":\"window\",\"window_id\":12}}"), wayland);
    ASSERT_FALSE(by_id);
    EXPECT_NE(by_id.error().text.find("the desktop asks the person which window"), std::string::npos) << by_id.error().text;
    // On X11 a window is still chosen from the list.
    EXPECT_FALSE(quillora::remote::parse_start(wire("{\"source\":{\"kind\":\"window\"}}"), fake()));

    // No portal: every source is refused before any countdown, in the words that name what to install.
    auto no_portal = wayland;
    // Only the screen check is replaced; the session still counts as Wayland. The missing note at
    // the end therefore comes from the refusal, not from a different kind of session.
    no_portal.screen_refusal = []() -> std::optional<std::string> { return quillora_capture::wayland::portal::missing_text(); };
    for (const char* args : {"{}", "{\"source\":{\"kind\":\"window\"}}",
                             "{\"source\":{\"kind\":\"region\",\"x\":0,\"y\":0,\"width\":100,\"height\":100}}"}) {
        auto refused = quillora::remote::parse_start(wire(args), no_portal);
        ASSERT_FALSE(refused) << args;
        EXPECT_EQ(refused.error().text, quillora_capture::wayland::portal::missing_text()) << args;
        // Looks for the package name itself, since the comparison above would also hold if both
        // texts were empty.
        EXPECT_NE(refused.error().text.find("xdg-desktop-portal"), std::string::npos);
    }
    auto listed = quillora::remote::handle(Json{{"op", "sources"}}, no_portal);
    EXPECT_EQ((*listed)["records_windows_and_regions"], false);
    EXPECT_EQ((*listed)["screen_recording_permission"], quillora_capture::wayland::portal::missing_text());
    EXPECT_FALSE(listed->contains("windows_note"));
}

// parse_start depends on this difference: a countdown of 5 is a count, while 5.0 takes the
// default. The conversion must therefore keep 5 unsigned, 5.0 floating point and -1 an integer.
TEST(RemoteHandle, TheListenersTreeKeepsHowNumbersWereWritten) {
    auto tree = base::json::parse("{\"a\":5,\"b\":5.0,\"c\":-1,\"d\":[true,null,\"x\"]}");
    ASSERT_TRUE(tree);
    Json j = quillora::remote::to_json(*tree);
    EXPECT_TRUE(j["a"].is_number_unsigned());
    EXPECT_TRUE(j["b"].is_number_float());
    EXPECT_TRUE(j["c"].is_number_integer());
    EXPECT_EQ(j["d"], (Json{true, nullptr, "x"}));
}

TEST(RemoteSettings, ABrokenFileCountsAsOff) {
    test_support::TempFolder config;
    // Points the configuration folder at the temporary one, so the test neither reads nor changes
    // the user's own settings.
    test_support::ScopedEnv env("XDG_CONFIG_HOME", config.path.string());
    EXPECT_TRUE(quillora::settings::recording_allowed()) << "no file: the default";
    fs::create_directories(config / "Tarnwick");
    // A valid object without the key is allowed, like a missing file. Unreadable text, an empty
    // file or a value of the wrong type such as "no" turns recording off.
    struct { const char* text; bool allowed; } cases[] = {
        {"{", false}, {"", false}, {"{\"allow_mcp_recording\": \"no\"}", false},
        {"{\"allow_mcp_recording\": false}", false}, {"{\"allow_mcp_recording\": true}", true}, {"{}", true},
    };
    for (auto c : cases) {
        // Each case overwrites the same file, so the setting has to be read afresh on each call
        // for these checks to pass.
        test_support::write_text(config / "Tarnwick" / "settings.json", c.text);
        EXPECT_EQ(quillora::settings::recording_allowed(), c.allowed) << c.text;
    }
}
