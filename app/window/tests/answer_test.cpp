// The window's answers to an assistant's recording requests, over plain state: no window, no
// capture engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/window/views/answer.h"
#include "base/testing/temp_folder.h"
#include "core/events.h"

namespace fs = std::filesystem;
namespace answer = quillora::views::answer;
namespace remote = quillora::remote;
namespace status = quillora::views::status;
using remote::Json;
using namespace std::chrono_literals;

namespace {

// The window's recording state with its takes library, and requests answered against it.
struct Window {
    // Declared before env because env's initializer reads library.path, and members are
    // initialized in the order of their declaration.
    test_support::TempFolder library;
    test_support::ScopedEnv env{"QUILLORA_LIBRARY", library.path.string()};
    quillora::views::Status status = status::Idle{};
    remote::Remote remote;
    quillora::settings::Settings settings;
    std::optional<fs::path> recording_dir;
    bool choosing_area = false;
    // Counts calls of the stop function handed to answer(), which stands for telling the engine to
    // stop.
    int stops = 0;
    // A clock moved by hand. It starts 1000 s in, so a test can put a recording's start before
    // now, as with now - 12500ms.
    ui::Instant now = ui::Instant{} + 1000s;

    // Sends one request; its answer, when one came at once.
    std::future<remote::Answer> ask(remote::Op op, std::string client = "MCP") {
        auto [reply, future] = remote::channel();
        // Built anew for each request, so it carries the window's current clock. It refers to the
        // window's own status: a stop in the countdown is later seen to have set w.status back to
        // Idle.
        answer::State state{status, choosing_area, remote, settings, recording_dir, [this] { ++stops; },
                            [] { return true; }, now};
        answer::answer(remote::Request{std::move(op), std::move(client), std::move(reply)}, state);
        // A std::future can't be copied, and a name from a structured binding isn't moved
        // implicitly on return, so the move has to be written out.
        return std::move(future);
    }
    // For requests that are answered at once with a success. get() blocks until an answer comes,
    // so a stop that waits for the saved take goes through ask() instead.
    Json value(remote::Op op) {
        auto f = ask(std::move(op));
        EXPECT_EQ(f.wait_for(0s), std::future_status::ready);
        auto a = f.get();
        EXPECT_TRUE(a) << a.error().text;
        return a ? *a : Json();
    }
    // The counterpart of value(), for requests refused at once: gives the refusal's words, or an
    // empty string after a failed expectation if the request was granted.
    std::string refusal(remote::Op op) {
        auto f = ask(std::move(op));
        EXPECT_EQ(f.wait_for(0s), std::future_status::ready);
        auto a = f.get();
        EXPECT_FALSE(a) << a->dump();
        return a ? "" : a.error().text;
    }
    Json status_now() { return value(remote::op::Status{}); }

    // An assistant's start with a countdown; the start's answer waits.
    std::future<remote::Answer> start(uint32_t countdown = 3) {
        remote::Start s;
        s.countdown_secs = countdown;
        // The extra "display" text lets the answers carry more about the source than its kind.
        s.source_json = {{"display", "the one the pointer is on"}, {"kind", "display"}};
        return ask(remote::op::Start{s}, "Claude Code");
    }

    // An assistant's start without a countdown, its first frame come: whether the start was
    // answered with the recording under way.
    bool recording() {
        auto started = start(0);
        // Set by hand, as first_frame() gets the remote and not the status. The start's answer has
        // to be there before get(), which would block without it.
        status = status::Recording{now};
        answer::first_frame(remote, std::chrono::system_clock::now());
        return bool(started.get());
    }
};

// True while no answer has come. It must be asked before get(), which leaves the future without a
// state to wait on.
bool waiting(std::future<remote::Answer>& f) { return f.wait_for(0s) == std::future_status::timeout; }

quillora_capture::Take take_of(const remote::Remote& r, double duration) {
    quillora_capture::Take t;
    // Needs a request in progress: r.asked is dereferenced unchecked. The take gets the folder
    // that was made for that request.
    t.folder = r.asked->dir;
    t.duration = duration;
    return t;
}

}  // namespace

TEST(RecordingAnswers, StatusOfAnIdleOrBusyWindow) {
    Window w;
    EXPECT_EQ(w.status_now(), (Json{{"recording_allowed", true}, {"state", "idle"}}));

    w.choosing_area = true;
    // The person's own choice comes from the settings, where Area is told to the assistant as the
    // kind "region".
    w.settings.source = quillora::settings::SourceKind::Area;
    EXPECT_EQ(w.status_now(), (Json{{"recording_allowed", true}, {"recording_id", nullptr}, {"source", {{"kind", "region"}}},
                                    {"started_by", "the person"}, {"state", "choosing_area"}}));
    EXPECT_EQ(w.refusal(remote::op::Start{}), "The person is recording, or choosing what to record, from Quillora. "
                                              "They stop it from the tray icon; it can't be stopped from here.");
    w.choosing_area = false;

    // 12.5 s have gone by and 12 is told: elapsed time is in whole seconds, and the half is not
    // rounded up.
    w.status = status::Recording{w.now - 12500ms};
    // The recording's id is its folder's name, without the path of the library.
    w.recording_dir = w.library / "2026-12-12 10.00.00";
    auto busy = w.status_now();
    EXPECT_EQ(busy["elapsed_secs"], 12);
    EXPECT_EQ(busy["recording_id"], "2026-12-12 10.00.00");
    EXPECT_EQ(busy["source"], (Json{{"kind", "region"}}));
    // A cancel is refused just as a start is: a recording the person began isn't the assistant's
    // to end, so the engine's stop is not called either.
    EXPECT_NE(w.refusal(remote::op::Cancel{}).find("The person is recording"), std::string::npos);
    EXPECT_EQ(w.stops, 0);
}

TEST(RecordingAnswers, AStopInTheCountdownCallsItOff) {
    Window w;
    auto start = w.start(3);
    ASSERT_TRUE(w.remote.asked);
    // Copied, since the stop below empties remote.asked and the folder's removal is checked after
    // that.
    const fs::path folder = w.remote.asked->dir;
    EXPECT_TRUE(fs::is_directory(folder));
    // The request came in from "Claude Code"; the client is kept under the shorter name that the
    // answers show.
    EXPECT_EQ(w.remote.asked->client, "Claude");
    EXPECT_TRUE(waiting(start));

    w.now += 400ms;
    auto counting = w.status_now();
    // The test never set this status: answer() itself put the window into the countdown when it
    // took the start.
    EXPECT_EQ(counting["state"], "counting_down");
    // 2.6 s are left and 3.0 is told, so the seconds are rounded up. Comparing the dumped text
    // also holds the number to its decimal form.
    EXPECT_EQ(counting["countdown_left_secs"].dump(), "3.0");
    EXPECT_EQ(counting["started_by"], "Claude");
    EXPECT_EQ(counting["started_at"], nullptr);
    // The start named no limit, so this is the one a recording gets by itself.
    EXPECT_EQ(counting["max_duration_secs"], 600);
    w.now += 500ms;  // 2.1 s before the end
    EXPECT_EQ(w.status_now()["countdown_left_secs"].dump(), "3.0");
    EXPECT_NE(w.refusal(remote::op::Start{}).find("A recording is already in progress (" + w.remote.asked->id + ")"),
              std::string::npos);

    const std::string id = w.remote.asked->id;
    // A stop with an id that doesn't match changes nothing: the countdown goes on, and the next
    // stop still finds it.
    EXPECT_EQ(w.refusal(remote::op::Stop{"other"}), "no recording other: the one in progress is " + id);
    // A stop without an id means whatever is in progress. Two answers come of it: the stop
    // succeeds, and the start that was still waiting is told it was cancelled.
    EXPECT_EQ(w.value(remote::op::Stop{}), (Json{{"cancelled", true},
                                                 {"note", "Stopped during the countdown: nothing was recorded."},
                                                 {"recording_id", id}}));
    EXPECT_EQ(start.get().error().text, "The recording was cancelled during the countdown.");
    EXPECT_FALSE(w.remote.asked);
    EXPECT_TRUE(std::holds_alternative<status::Idle>(w.status));
    EXPECT_FALSE(fs::exists(folder));
    // The engine hadn't started during the countdown, so there was nothing to tell it.
    EXPECT_EQ(w.stops, 0);
}

// A start asked with sound the computer has none of (no microphone) says so in its answer.
TEST(RecordingAnswers, TheStartsAnswerSaysWhatSoundThereIsNoneOf) {
    const std::string none = "No microphone was found, so the take has no microphone sound.";
    for (const std::optional<std::string>& absent : {std::optional<std::string>(), std::optional<std::string>(none)}) {
        Window w;
        auto start = w.start(0);
        w.status = status::Recording{w.now};
        answer::first_frame(w.remote, std::chrono::system_clock::now(), absent);
        // Fatal on purpose: with no answer there, the get() below would block the test forever.
        ASSERT_FALSE(waiting(start));
        auto started = start.get();
        ASSERT_TRUE(started);
        // Without a loss the key is left out altogether, not sent as null.
        if (absent) EXPECT_EQ((*started)["unrecorded"], *absent);
        else EXPECT_FALSE(started->contains("unrecorded")) << started->dump();
    }
}

TEST(RecordingAnswers, TwoStopsWaitForOneFinishedAnswer) {
    Window w;
    auto start = w.start(0);
    w.status = status::Recording{w.now};  // the countdown ended and the engine started
    answer::first_frame(w.remote, std::chrono::system_clock::now());
    ASSERT_FALSE(waiting(start));
    auto started = start.get();
    ASSERT_TRUE(started);
    const std::string id = w.remote.asked->id;
    EXPECT_EQ((*started)["recording_id"], id);
    EXPECT_EQ((*started)["take"], id);
    EXPECT_TRUE((*started)["started_at"].is_string());

    auto first = w.ask(remote::op::Stop{});
    // The first stop has moved the window to Saving, so this one arrives during the save and joins
    // the wait instead of stopping the engine again.
    auto second = w.ask(remote::op::Stop{id});
    EXPECT_TRUE(waiting(first) && waiting(second));
    EXPECT_EQ(w.stops, 1) << "the engine is told once";
    EXPECT_TRUE(std::holds_alternative<status::Saving>(w.status));

    quillora_core::events::EventLog log;
    log.clicks = {{1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}};
    // Must be written before clicks_in() reads the take's folder below; its two clicks are the
    // count the answer gives.
    ASSERT_TRUE(quillora_core::events::save(log, w.remote.asked->dir / "events.json"));
    auto project = quillora_core::project::Project::create(1920, 1080, {}, 12.125);
    // The trash function is null here, as no cancel came for this recording and the take is kept.
    EXPECT_EQ(answer::saved(w.remote, take_of(w.remote, 12.125), project,
                            answer::clicks_in(w.remote.asked->dir), nullptr), answer::Saved::Answered);
    auto a = first.get(), b = second.get();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ((*a)["stopped_by"], "stop_recording");
    EXPECT_EQ((*a)["clicks"], 2);
    // Seconds are told to two decimals: 12.125 becomes 12.13, the half going up.
    EXPECT_EQ((*a)["recording_secs"].dump(), "12.13");
    EXPECT_EQ((*a)["zooms_suggested"], project.zooms.size());
    EXPECT_EQ((*a)["folder"], (w.library / id).string());
    // saved() isn't given the window's status, so the test sets it back itself.
    w.status = status::Idle{};

    // Saved: a stop repeats the answer, a cancel comes too late, another id finds nothing.
    EXPECT_EQ(w.value(remote::op::Stop{}), *a);
    EXPECT_EQ(w.refusal(remote::op::Cancel{}), id + " is already saved: it can't be cancelled any more");
    EXPECT_EQ(w.refusal(remote::op::Stop{"2020-01-01 00.00.00"}), "No recording is in progress.");
    EXPECT_EQ(w.status_now()["last_recording"], *a);
}

TEST(RecordingAnswers, AStopThenACancelTrashTheTake) {
    Window w;
    auto start = w.start(0);
    // The engine is starting and no first frame has come, so the start's own answer is still open
    // when the stop arrives.
    w.status = status::Starting{};
    auto stop = w.ask(remote::op::Stop{});
    auto cancel = w.ask(remote::op::Cancel{});  // while saving
    EXPECT_EQ(w.stops, 1);
    const std::string id = w.remote.asked->id;
    // The later cancel decides what becomes of the take, but the name of what stopped it stays
    // that of the first stop.
    EXPECT_EQ(w.remote.asked->stopped_by, "stop_recording");
    std::vector<fs::path> trashed;
    EXPECT_EQ(answer::saved(w.remote, take_of(w.remote, 3), std::nullopt, 0, [&](const fs::path& p) { trashed.push_back(p); }),
              answer::Saved::Cancelled);
    const Json cancelled{{"cancelled", true}, {"recording_id", id}};
    // The stop is told of the cancellation too: both waiting requests get the same answer, though
    // they asked for different things.
    EXPECT_EQ(*stop.get(), cancelled);
    EXPECT_EQ(*cancel.get(), cancelled);
    EXPECT_EQ(trashed, std::vector<fs::path>{w.library / id});
    EXPECT_FALSE(w.remote.last) << "a cancelled recording leaves no last outcome";
    EXPECT_EQ(remote::wait(start, 0ms).error().text, "Quillora didn't answer in time.") << "never started: dropped unanswered";
}

TEST(RecordingAnswers, FailuresAndThePerson) {
    Window w;
    auto start = w.start(0);
    // Both are copied first, for checks made once the failure has ended the request.
    const fs::path folder = w.remote.asked->dir;
    const std::string id = w.remote.asked->id;
    w.status = status::Starting{};
    answer::failed(w.remote, "Recording failed: no display");
    EXPECT_EQ(start.get().error().text, "Recording failed: no display");
    EXPECT_FALSE(fs::exists(folder));
    w.status = status::Idle{};
    // A failure is kept as the last outcome, unlike a cancellation.
    EXPECT_EQ(w.status_now()["last_recording"], (Json{{"failed", "Recording failed: no display"}, {"recording_id", id}}));
    // With nothing in progress, a stop without an id gets the last outcome, here the failure's own
    // words.
    EXPECT_EQ(w.refusal(remote::op::Stop{}), "Recording failed: no display");

    auto second = w.start(10);
    const fs::path other = w.remote.asked->dir;
    EXPECT_TRUE(answer::person_cancelled(w.remote));
    EXPECT_EQ(second.get().error().text, "The person cancelled the recording during the countdown.");
    EXPECT_FALSE(fs::exists(other));
    // The countdown is already gone, so there is nothing left to cancel and the call says so.
    EXPECT_FALSE(answer::person_cancelled(w.remote));
    w.status = status::Idle{};  // the root view's part

    auto third = w.start(0);
    answer::person_stopped(w.remote);
    // A second stop by the person is harmless and leaves stopped_by as the first one set it.
    answer::person_stopped(w.remote);
    EXPECT_EQ(w.remote.asked->stopped_by, "the person, from Quillora");
}

TEST(RecordingAnswers, StartedAndFinishedShapes) {
    remote::Asked asked;
    asked.id = "Demo";
    // A folder that doesn't exist: clicks_in() finds no events there and counts 0.
    asked.dir = "/nowhere/Demo";
    asked.max_duration = 30s;
    asked.source = {{"kind", "display"}};
    // Compared as dumped text, which pins the whole shape: the keys in alphabetical order, and
    // started_at as null before a first frame.
    EXPECT_EQ(answer::started(asked).dump(),
              "{\"max_duration_secs\":30,\"recording_id\":\"Demo\",\"source\":{\"kind\":\"display\"},\"started_at\":null,\"take\":\"Demo\"}");
    quillora_capture::Take take;
    take.duration = 12.124;
    // Without a project there are no zooms to count, and without a noted stop stopped_by falls
    // back to "the client". 12.124 s is rounded down to 12.12.
    EXPECT_EQ(answer::finished(asked, take, std::nullopt, answer::clicks_in(asked.dir)).dump(),
              "{\"clicks\":0,\"dropped_frames\":0,\"folder\":\"/nowhere/Demo\",\"recording_id\":\"Demo\","
              "\"recording_secs\":12.12,\"stopped_by\":\"the client\",\"take\":\"Demo\",\"zooms_suggested\":0}");
    // Frames the grab could not keep are told as the exact number, however few.
    take.frames = 3600;
    take.left_out = 312;
    EXPECT_EQ(answer::finished(asked, take, std::nullopt, answer::clicks_in(asked.dir))["dropped_frames"], 312);
    take.frames = 1810;
    take.left_out = 1;
    EXPECT_EQ(answer::finished(asked, take, std::nullopt, answer::clicks_in(asked.dir))["dropped_frames"], 1);
}

// A recording whose ffmpeg ended by itself is saved with what was written, but no success: the
// waiting stop, a later stop and the status all tell why and what the take kept.
TEST(RecordingAnswers, ARecordingCutShortIsSavedButToldAsAFailure) {
    Window w;
    auto start = w.start(0);
    const std::string id = w.remote.asked->id;
    w.status = status::Recording{w.now};
    answer::first_frame(w.remote, std::chrono::system_clock::now());
    ASSERT_TRUE(start.get());
    auto stop = w.ask(remote::op::Stop{});  // came in as the recording died
    ASSERT_TRUE(waiting(stop));
    auto take = take_of(w.remote, 4.4);
    // This field alone turns the outcome into a failure; the take itself is saved as usual.
    take.failure = "the screen grab was killed by signal 9";
    std::vector<fs::path> trashed;
    // Answered, not Cancelled: the waiting stop gets an error, yet the trash function must not be
    // called.
    EXPECT_EQ(answer::saved(w.remote, take, std::nullopt, 0, [&](const fs::path& p) { trashed.push_back(p); }),
              answer::Saved::Answered);
    const std::string told =
        "The recording stopped early: the screen grab was killed by signal 9. The take keeps the 4.4 s "
        "recorded until then.";
    EXPECT_EQ(stop.get().error().text, told);
    EXPECT_TRUE(trashed.empty()) << "the take stays";
    w.status = status::Idle{};
    EXPECT_EQ(w.status_now()["state"], "idle");
    // Kept in the same form as a recording that failed before it began, so a later stop repeats
    // these words as well.
    EXPECT_EQ(w.status_now()["last_recording"], (Json{{"failed", told}, {"recording_id", id}}));
    EXPECT_EQ(w.refusal(remote::op::Stop{}), told);
}

// Every loss of sound the window tells the person (an input the computer has none of, a sound
// that couldn't be recorded to the end, a gap) the stop's answer tells in the same words; a take
// cut short tells its sound's loss with its failure.
TEST(RecordingAnswers, TheStopsAnswerTellsEverySoundLossInTheWindowsWords) {
    struct Case {
        const char* name;
        // Marks one kind of loss on an otherwise good take.
        std::function<void(quillora_capture::Take&)> lost;
    };
    const Case cases[] = {
        {"none of the sound (stopped before the sound's encoder started)",
         [](auto& t) { t.sound_failure = "The recording never started"; }},
        {"a track missing", [](auto& t) { t.sound_absent = "No microphone was found, so the take has no microphone sound."; }},
        {"a gap", [](auto& t) { t.sound_stood = 6.04; }},
        {"a gap its encoder fell behind by",
         [](auto& t) {
             // Two numbers for one loss: how far the sound was behind, and the part of it that was
             // lost.
             t.sound_behind = 64.2;
             t.sound_behind_lost = 4.2;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool cut_short : {false, true}) {
            // A fresh window for each pass, so no last outcome or open request carries over from
            // the one before.
            Window w;
            ASSERT_TRUE(w.recording());
            auto stop = w.ask(remote::op::Stop{});
            ASSERT_TRUE(waiting(stop));
            auto take = take_of(w.remote, 4.4);
            c.lost(take);
            if (cut_short) take.failure = "the screen grab was killed by signal 9";
            // The expected words come from sound_note() itself, so the loop proves that the answer
            // agrees with it; the words as such are checked once, at the end.
            const auto told = quillora_capture::sound_note(take);
            ASSERT_TRUE(told);
            EXPECT_EQ(answer::saved(w.remote, take, std::nullopt, 0, {}), answer::Saved::Answered);
            auto a = stop.get();
            if (cut_short) {
                ASSERT_FALSE(a);
                // Searched for rather than compared, since the error also tells why the recording
                // stopped.
                EXPECT_NE(a.error().text.find(*told), std::string::npos) << a.error().text;
            } else {
                ASSERT_TRUE(a) << a.error().text;
                // Asked with an empty default, so a missing key shows up as a failed comparison
                // with the answer printed.
                EXPECT_EQ(a->value("sound_lost", ""), *told) << a->dump();
            }
        }
    }
    // In the window's words.
    Window w;
    ASSERT_TRUE(w.recording());
    auto stop = w.ask(remote::op::Stop{});
    auto take = take_of(w.remote, 4.4);
    take.sound_failure = "The recording never started";
    answer::saved(w.remote, take, std::nullopt, 0, {});
    auto a = stop.get();
    ASSERT_TRUE(a);
    // Spelled out in full, so a change of sound_note()'s wording is noticed here, where the loop
    // above would still pass.
    EXPECT_EQ((*a)["sound_lost"], "The sound could not be recorded to the end: The recording never started. The "
                                  "picture was recorded in full.");
}
