// An assistant's recordings through the root view's recording flow, with scripted capture
// sessions: requests go through the listener's handler and its queue, as the connection
// threads send them, and come back on their channels when the flow answers them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>

#include "app/remote/handle.h"
#include "app/shell/settings.h"
#include "app/shell/takes.h"
#include "app/window/tests/assistant_support.h"
#include "app/window/tests/environment.h"
#include "app/window/tests/recording_support.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quillora;
using namespace window_tests;
using remote::Json;

namespace {

// Drives the root view with requests sent from their own threads while the capture engine is a
// script. A Recording holds the page, its state and the script; Assistant wraps it and turns the
// page until a request's future is ready. The engine's events are sent by hand, so a test decides
// when a start is answered, and the answers are then compared with the view's state, the take's
// folder and the stops that reached the script. The request queue outlives a test, so it is
// emptied before each one.
class AssistantRecordingTest : public testing::Test {
protected:
    void SetUp() override {
        reset();
        (void)remote::take_requests();  // nothing left over from another test
    }
};

// Only the type of kind counts, its value is dropped: Idle{} or Countdown{} serves as a tag for
// the alternative asked about.
bool is(const views::Status& s, auto kind) { return std::holds_alternative<decltype(kind)>(s); }

// Keeps a reference, so the Recording has to be declared first and outlive it.
struct Assistant {
    Recording& w;

    // get() would block this thread, which is the one that turns the page, and the answer needs
    // those turns; so it is called only once the future is ready. It also uses the future up: each
    // one can be answered here a single time.
    remote::Answer answer(std::future<remote::Answer>& f) {
        EXPECT_TRUE(w.turns_until([&] { return ready(f); }));
        if (!ready(f)) return base::fail("no answer");
        return f.get();
    }
    // A refusal fails the test without ending it and gives a null Json. The message after << is
    // evaluated only on failure, so error() is read only when there is one.
    Json value(std::future<remote::Answer> f) {
        auto a = answer(f);
        EXPECT_TRUE(a) << a.error().text;
        return a ? *a : Json();
    }
    // The reverse of value(): an accepted request fails the test and gives an empty text.
    std::string refusal(std::future<remote::Answer> f) {
        auto a = answer(f);
        EXPECT_FALSE(a) << a->dump();
        return a ? "" : a.error().text;
    }
    // A full round trip through the queue, which turns the page: state read before this call may
    // have moved on after it.
    Json status() { return value(ask("status")); }
    // Whole seconds as the status answers them, by the page's clock now. A request may wait some
    // turns for its connection thread, and its answer some more, so the clock moves meanwhile:
    // an answer lies between these figures taken before the request and after its answer.
    double countdown_left() const {
        // std::get throws if the countdown is already over, so call this only while the status is
        // Countdown. Part of a second counts as a whole one: 7.5 s left gives 8.
        const auto& countdown = std::get<views::status::Countdown>(w.state->status.peek());
        return std::ceil(std::chrono::duration<double>(countdown.ends - w->now()).count());
    }
    long long elapsed() const {
        const auto& recording = std::get<views::status::Recording>(w.state->status.peek());
        // The cast drops the fraction, so 2.9 s gives 2, where the countdown rounds up.
        return std::chrono::duration_cast<std::chrono::seconds>(w->now() - recording.began).count();
    }

    // A start without a countdown that reached the capture engine, and its folder.
    fs::path started(std::future<remote::Answer>& start) {
        // Waits for a count of exactly 1, so a test whose script already holds a start must clear
        // the list before it comes here again.
        EXPECT_TRUE(w.turns_until([&] { return w.script->start_count() == 1; }));
        EXPECT_FALSE(ready(start)) << "answered before the first frame";
        w.script->send(quillora_capture::event::Started{});
        auto first = answer(start);
        EXPECT_TRUE(first) << first.error().text;
        return w.script->starts.empty() ? fs::path() : w.script->starts[0].first;
    }
};

}  // namespace

TEST_F(AssistantRecordingTest, StartedAtTheFirstFrameStoppedAndSaved) {
    Recording w;
    Assistant a{w};
    // Compares the whole object, so this also shows that there is no last_recording yet.
    EXPECT_EQ(a.status(), (Json{{"recording_allowed", true}, {"state", "idle"}}));

    auto start = ask("start", {{"countdown_secs", 0}, {"microphone", false}, {"max_duration_secs", 60}});
    // ASSERT rather than EXPECT: starts[0] below would be out of range if the engine was never
    // reached.
    ASSERT_TRUE(w.turns_until([&] { return w.script->start_count() == 1; }));
    auto [folder, options] = w.script->starts[0];
    EXPECT_EQ(w.state->recording_dir.peek(), folder);
    EXPECT_FALSE(options.microphone);
    EXPECT_FALSE(options.trim_start);
    EXPECT_EQ(options.fps, 60u);
    // Between the engine's start and its first frame the state has its own name, and the start
    // request stays open.
    EXPECT_EQ(a.status()["state"], "starting");
    EXPECT_FALSE(ready(start));

    w.script->send(quillora_capture::event::Started{});
    auto first = a.answer(start);
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_EQ((*first)["recording_id"], folder.filename().string());
    EXPECT_EQ((*first)["take"], folder.filename().string());
    EXPECT_EQ((*first)["max_duration_secs"], 60);
    EXPECT_TRUE((*first)["started_at"].is_string());
    EXPECT_EQ((*first)["source"]["kind"], "display");
    // The tray icon names the assistant while it records.
    EXPECT_EQ(w.desktop.item_tooltip, "Quillora: recording, started from Claude. Stop Recording stops it.");

    w->advance(2s);
    // Taken before the request as the lower bound; the upper bound is read again after the answer,
    // because the turns in between may move the clock.
    const long long before = a.elapsed();
    Json now = a.status();
    EXPECT_EQ(now["state"], "recording");
    EXPECT_EQ(now["started_by"], "Claude");
    EXPECT_EQ(before, 2);
    EXPECT_GE(now["elapsed_secs"], before);
    EXPECT_LE(now["elapsed_secs"], a.elapsed());

    // Two stops wait for the same save; one stop reaches the engine.
    auto stop = ask("stop");
    // One stop names the recording and the other doesn't; both have to get the same summary.
    auto again = ask("stop", {{"recording_id", folder.filename().string()}});
    Json saved = a.value(std::move(stop));
    EXPECT_EQ(a.value(std::move(again)), saved);
    // A stop from the assistant carries no click, hence nullopt; the window's button would leave
    // WindowButton here.
    EXPECT_EQ(w.script->stop_list(), Stops{std::nullopt});
    EXPECT_EQ(saved["stopped_by"], "stop_recording");
    EXPECT_EQ(saved["recording_secs"], 10.0);
    EXPECT_EQ(saved["folder"], folder.string());
    EXPECT_TRUE(is(w.state->status.peek(), views::status::Idle{}));
    EXPECT_EQ(w.state->selected.peek(), folder);
    EXPECT_TRUE(fs::exists(folder / "project.json"));
    EXPECT_EQ(a.status()["last_recording"], saved);
    // With nothing running, a stop repeats the saved summary instead of being refused, while a
    // cancel is refused because the take is already kept.
    EXPECT_EQ(a.value(ask("stop")), saved);
    EXPECT_EQ(a.refusal(ask("cancel")), folder.filename().string() + " is already saved: it can't be cancelled any more");
}

TEST_F(AssistantRecordingTest, TheLengthAskedForAndTheOwnLimitsStopIt) {
    Recording w;
    Assistant a{w};
    auto start = ask("start", {{"countdown_secs", 0}, {"max_duration_secs", 3}});
    a.started(start);
    ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Idle{}); }, 60));
    // The end is told twice: a sentence in the window for the person, and a short stopped_by in
    // the status for the assistant.
    EXPECT_EQ(w.state->stop_note.peek(), std::optional<std::string>("The recording was stopped after 3 s, the length Claude asked for."));
    Json last = a.status()["last_recording"];
    EXPECT_EQ(last["stopped_by"], "max_duration_secs");

    // A file past the size limit stops the next one, with the limit's words for the assistant.
    {
        // The script's lists are changed under its mutex. Emptying starts lets started() wait for
        // a count of 1 again, and on_start puts the oversized file into the new take's folder.
        std::lock_guard lock(w.script->m);
        w.script->starts.clear();
        w.script->on_start = [](const fs::path& folder) {
            std::ofstream(folder / "screen.mov").close();
            // Sets only the length, 20 GB in decimal units, so hardly any disk space is used.
            fs::resize_file(folder / "screen.mov", 20'000'000'000ull);  // sparse
        };
    }
    // No max_duration_secs this time, so the stop can't come from a length the assistant asked
    // for.
    auto second = ask("start", {{"countdown_secs", 0}});
    a.started(second);
    ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Idle{}); }, 60));
    EXPECT_EQ(w.state->stop_note.peek(), std::optional<std::string>("The recording was stopped at 20 GB, the largest a take can be."));
    EXPECT_EQ(a.status()["last_recording"]["stopped_by"], "Quillora's own limit on length, size or free disk space");
}

TEST_F(AssistantRecordingTest, ThePersonCallsOffTheCountdownOrStopsTheRecording) {
    Recording w;
    Assistant a{w};
    auto start = ask("start", {{"countdown_secs", 10}});
    ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Countdown{}); }));
    // The folder exists from the countdown on, before the engine has been started, so calling off
    // has something to remove.
    fs::path folder = w.state->remote.peek().asked->dir;
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(w.record_label(), "Cancel");
    const auto& countdown = std::get<views::status::Countdown>(w.state->status.peek());
    EXPECT_EQ(countdown.ends, w->now() + 10s);
    w->advance(2500ms);
    // 10 s less the 2.5 s advanced leaves 7.5 s, rounded up to 8. The status may answer a little
    // later, so 8 is the most it can say and the figure read afterwards the least.
    const double before = a.countdown_left();
    Json counting = a.status();
    EXPECT_EQ(before, 8.0);  // 7.5 s left rounds up
    EXPECT_LE(counting["countdown_left_secs"], before);
    EXPECT_GE(counting["countdown_left_secs"], a.countdown_left());
    w->click(".kit-toolbar button.kit-record");
    EXPECT_EQ(a.refusal(std::move(start)), "The person cancelled the recording during the countdown.");
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(is(w.state->status.peek(), views::status::Idle{}));
    // The engine was never started, which is also why started() below can count to 1 without
    // clearing the list.
    EXPECT_EQ(w.script->start_count(), 0u);
    // Called off before it began: there is nothing to report as the last one.
    EXPECT_FALSE(a.status().contains("last_recording"));

    auto second = ask("start", {{"countdown_secs", 0}});
    fs::path recorded = a.started(second);
    w->click(".kit-toolbar button.kit-record");
    ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Idle{}); }));
    // The same button that cancelled the countdown now stops the take, and the engine is told
    // which click it was.
    EXPECT_EQ(w.script->stop_list(), Stops{quillora_capture::StopClick::WindowButton});
    Json last = a.status()["last_recording"];
    EXPECT_EQ(last["stopped_by"], "the person, from Quillora");
    EXPECT_EQ(last["take"], recorded.filename().string());
}

TEST_F(AssistantRecordingTest, CancelledTakeGoesToTheTrashAndAFailureReachesEveryone) {
    Recording w;
    Assistant a{w};
    auto start = ask("start", {{"countdown_secs", 0}});
    fs::path folder = a.started(start);
    // Kept to show that a cancelled take, unlike a saved one, doesn't become the selected one.
    auto selected_before = w.state->selected.peek();
    Json cancelled = a.value(ask("cancel"));
    EXPECT_EQ(cancelled, (Json{{"cancelled", true}, {"recording_id", folder.filename().string()}}));
    EXPECT_FALSE(fs::exists(folder));
    // The recording had begun, so its folder is moved to the trash, where a start that fails
    // before its first frame just loses its empty folder.
    EXPECT_TRUE(fs::exists(environment().data / "Trash" / "files" / folder.filename()));
    EXPECT_EQ(w.state->selected.peek(), selected_before);
    // A take that was thrown away must not be left waiting for compaction.
    EXPECT_TRUE(w.state->compacting.peek().empty());
    EXPECT_FALSE(a.status().contains("last_recording"));

    // The engine fails before the first frame: the start hears why, the empty folder goes.
    {
        std::lock_guard lock(w.script->m);
        w.script->starts.clear();
    }
    auto failing = ask("start", {{"countdown_secs", 0}});
    ASSERT_TRUE(w.turns_until([&] { return w.script->start_count() == 1; }));
    // Read before the failure is sent, since the folder is gone afterwards and its name is still
    // needed for the status.
    fs::path empty = w.script->starts[0].first;
    w.script->send(quillora_capture::event::Failed{"The screen can't be recorded: no display."});
    EXPECT_EQ(a.refusal(std::move(failing)), "The screen can't be recorded: no display.");
    EXPECT_FALSE(fs::exists(empty));
    // Unlike a cancelled take, a failed one is reported as the last recording, with the reason and
    // the id as its only fields.
    EXPECT_EQ(a.status()["last_recording"],
              (Json{{"failed", "The screen can't be recorded: no display."}, {"recording_id", empty.filename().string()}}));
    // A later stop gets the same reason, so an assistant that missed the first answer still learns
    // it.
    EXPECT_EQ(a.refusal(ask("stop")), "The screen can't be recorded: no display.");
}

TEST_F(AssistantRecordingTest, ThePersonsOwnRecordingIsNotTheAssistants) {
    Recording w;
    Assistant a{w};
    w->click(".kit-toolbar button.kit-record");
    ASSERT_TRUE(w.turns_until([&] { return w.script->start_count() == 1; }));
    Json now = a.status();
    EXPECT_EQ(now["started_by"], "the person");
    // The status gives the id of the person's recording too; only control over it is refused.
    EXPECT_EQ(now["recording_id"], w.script->starts[0].first.filename().string());
    const std::string busy =
        "The person is recording, or choosing what to record, from Quillora. They stop it from the tray icon; "
        "it can't be stopped from here.";
    EXPECT_EQ(a.refusal(ask("stop")), busy);
    EXPECT_EQ(a.refusal(ask("start", {{"countdown_secs", 0}})), busy);
    // The refused stop never reached the engine, so the recording is still running and the next
    // click ends it.
    EXPECT_EQ(w.script->stop_list(), Stops{});

    // Turned off in the settings file: only the status is answered.
    w->click(".kit-toolbar button.kit-record");
    ASSERT_TRUE(w.turns_until([&] { return is(w.state->status.peek(), views::status::Idle{}); }));
    // Saved while the root view is running: the requests that follow have to go by the new setting
    // without a restart.
    settings::Settings off;
    off.allow_mcp_recording = false;
    ASSERT_TRUE(off.save());
    EXPECT_EQ(a.refusal(ask("start", {{"countdown_secs", 0}})), remote::turned_off);
    EXPECT_EQ(a.status()["recording_allowed"], false);
}
