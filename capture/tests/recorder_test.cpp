// The engine's command loop with scripted sessions: no display, no ffmpeg.
#include "capture/recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "base/testing/temp_folder.h"

namespace quillora_capture {
namespace {
using namespace std::chrono_literals;

struct Script {
    std::atomic<int> starts{0}, finishes{0};
    std::atomic<bool> fail_next_start{false};
    std::atomic<bool> send_started{true};
    std::atomic<bool> never_started{false};
    // A finish waits until the test opens the gate.
    std::mutex mutex;
    std::condition_variable cv;
    bool gate_open = true;

    // The last session's way to tell that its ffmpeg ended.
    std::mutex ended_mutex;
    std::function<void()> ended;

    Engine engine() {
        return {[this](const std::filesystem::path&, const Options&, Events events,
                       std::function<void()> told) -> base::Result<Active> {
                    {
                        std::lock_guard lock(ended_mutex);
                        ended = told;
                    }
                    ++starts;
                    if (fail_next_start.exchange(false)) return base::fail("That window has closed. Choose another one to record.");
                    if (send_started) events->push(event::Started{});
                    return Active{};
                },
                [this](Active, std::optional<StopClick> clicked) -> base::Result<Take> {
                    {
                        std::unique_lock lock(mutex);
                        cv.wait(lock, [&] { return gate_open; });
                    }
                    ++finishes;
                    if (never_started) return base::fail("The recording never started");
                    Take t;
                    // Where the stop was clicked reaches the finish.
                    t.duration = !clicked ? 1 : *clicked == StopClick::WindowButton ? 2 : 3;
                    return t;
                }};
    }
    std::function<void()> last_ended() {
        std::lock_guard lock(ended_mutex);
        return ended;
    }
    void close_gate() {
        std::lock_guard lock(mutex);
        gate_open = false;
    }
    void open_gate() {
        {
            std::lock_guard lock(mutex);
            gate_open = true;
        }
        cv.notify_all();
    }
};

std::optional<Event> next_event(const Recorder& r, std::chrono::milliseconds limit = 5s) {
    std::optional<Event> e;
    test_support::eventually([&] { return (e = r.try_event()).has_value(); }, limit);
    return e;
}

// Commands are handled in order, so a Stop's answer means everything before it was handled.
std::vector<Event> events_until_answer(const Recorder& r) {
    std::vector<Event> out;
    while (auto e = next_event(r)) {
        out.push_back(*e);
        if (!std::holds_alternative<event::Started>(*e)) break;
    }
    return out;
}

TEST(Recorder, TwoStartsMakeOneRecording) {
    Script script;
    auto r = Recorder::spawn(script.engine());
    r.start("/take", {});
    r.start("/take", {});
    r.stop();
    auto events = events_until_answer(r);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<event::Started>(events[0]));
    EXPECT_TRUE(std::holds_alternative<event::Finished>(events[1]));
    EXPECT_EQ(script.starts, 1);
    EXPECT_EQ(r.try_event(), std::nullopt);
}

TEST(Recorder, StopWhenIdleDoesNothing) {
    Script script;
    auto r = Recorder::spawn(script.engine());
    r.stop();
    r.stop_clicked(StopClick::WindowButton);
    // A recording after the ignored stops shows they left nothing behind.
    r.start("/take", {});
    r.stop_clicked(StopClick::TrayMenu);
    auto events = events_until_answer(r);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<event::Finished>(events[1]).take.duration, 3);  // the tray's click reached the finish
    EXPECT_EQ(script.finishes, 1);
}

TEST(Recorder, FailedStartLeavesTheEngineReady) {
    Script script;
    script.fail_next_start = true;
    auto r = Recorder::spawn(script.engine());
    r.start("/take", {});
    auto failed = next_event(r);
    ASSERT_TRUE(failed);
    EXPECT_EQ(std::get<event::Failed>(*failed).text, "That window has closed. Choose another one to record.");
    r.stop();  // nothing runs: ignored
    r.start("/take", {});
    r.stop();
    auto events = events_until_answer(r);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<event::Started>(events[0]));
    EXPECT_TRUE(std::holds_alternative<event::Finished>(events[1]));
    EXPECT_EQ(script.finishes, 1);
}

TEST(Recorder, StopBeforeStartedFails) {
    Script script;
    script.send_started = false;
    script.never_started = true;
    auto r = Recorder::spawn(script.engine());
    r.start("/take", {});
    r.stop();
    auto events = events_until_answer(r);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<event::Failed>(events[0]).text, "The recording never started");
}

// A start still waiting on the person (the desktop's dialog) sees a Stop and gives up: that is no
// failure, and the next start waits again from scratch.
TEST(Recorder, AStopWhileTheStartWaitsOnThePersonGivesItUp) {
    std::atomic<int> starts{0};
    std::atomic<int> answer_ms{30000};  // how long the person takes to answer
    Engine engine{[&](const std::filesystem::path&, const Options& options, Events,
                      std::function<void()>) -> base::Result<Active> {
                      ++starts;
                      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer_ms.load());
                      while (!(options.stop_asked && options.stop_asked->load())) {
                          if (std::chrono::steady_clock::now() > until) return base::fail("The person never answered.");
                          std::this_thread::sleep_for(5ms);
                      }
                      return base::fail("The request was closed.");
                  },
                  [](Active, std::optional<StopClick>) -> base::Result<Take> { return base::fail("nothing runs"); }};
    auto r = Recorder::spawn(engine);
    r.start("/take", {});
    test_support::eventually([&] { return starts == 1; }, 5s);
    r.stop_clicked(StopClick::WindowButton);
    auto e = next_event(r);
    ASSERT_TRUE(e);
    EXPECT_TRUE(std::holds_alternative<event::StoppedBeforeStart>(*e));
    // Unanswered without a Stop: a failure, told as such.
    answer_ms = 300;
    r.start("/take", {});
    e = next_event(r, 10s);
    ASSERT_TRUE(e);
    ASSERT_TRUE(std::holds_alternative<event::Failed>(*e));
    EXPECT_EQ(std::get<event::Failed>(*e).text, "The person never answered.");
    EXPECT_EQ(r.try_event(), std::nullopt);
}

// A session whose ffmpeg ended by itself is finished at once, as a stop would; the end a stop
// causes, told late, finishes neither that recording twice nor the next one.
TEST(Recorder, ARecordingThatEndsByItselfIsFinishedAtOnce) {
    Script script;
    auto r = Recorder::spawn(script.engine());
    r.start("/take", {});
    ASSERT_TRUE(next_event(r));  // Started
    auto first_end = script.last_ended();
    ASSERT_TRUE(first_end);
    script.close_gate();
    first_end();
    // The end is told at once, while the finish still checks the file.
    auto ended = next_event(r);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(std::holds_alternative<event::EndedByItself>(*ended));
    script.open_gate();
    auto finished = next_event(r);
    ASSERT_TRUE(finished);
    ASSERT_TRUE(std::holds_alternative<event::Finished>(*finished));
    EXPECT_EQ(std::get<event::Finished>(*finished).take.duration, 1);  // not clicked
    first_end();  // told again, as the stop's own end would be
    r.stop();     // nothing runs any more: ignored
    r.start("/take", {});
    ASSERT_TRUE(next_event(r));  // Started
    first_end();  // late, from the first recording
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(r.try_event(), std::nullopt) << "the second recording goes on";
    EXPECT_EQ(script.finishes, 1);
    r.stop_clicked(StopClick::WindowButton);
    auto second = next_event(r);
    ASSERT_TRUE(second);
    EXPECT_EQ(std::get<event::Finished>(*second).take.duration, 2);
    script.last_ended()();  // the second recording's ffmpeg ends after its stop: nothing more
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(r.try_event(), std::nullopt);
    EXPECT_EQ(script.finishes, 2);
}

TEST(Recorder, TryEventAnswersAtOnceWhileAFinishBlocks) {
    Script script;
    auto r = Recorder::spawn(script.engine());
    r.start("/take", {});
    ASSERT_TRUE(next_event(r));  // Started
    script.close_gate();
    r.stop();
    ASSERT_TRUE(test_support::eventually([&] { return script.starts == 1; }));
    for (int i = 0; i < 20; ++i) {
        auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(r.try_event(), std::nullopt);
        EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);  // a blocked call would wait for the gate
        std::this_thread::sleep_for(5ms);
    }
    script.open_gate();
    auto finished = next_event(r);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(std::holds_alternative<event::Finished>(*finished));
}

TEST(Recorder, CopiesShareOneEngine) {
    Script script;
    auto r = Recorder::spawn(script.engine());
    Recorder copy = r;
    copy.start("/take", {});
    r.stop();
    auto events = events_until_answer(copy);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(script.starts, 1);
}

TEST(Recorder, DroppingEveryHandleEndsTheThreadSilently) {
    Script script;
    std::weak_ptr<Queue<Cmd>> commands;
    std::weak_ptr<Queue<Event>> events;
    {
        auto r = Recorder::spawn(script.engine());
        Recorder copy = r;
        commands = r.link->commands;
        events = r.link->events;
        r.start("/take", {});
        ASSERT_TRUE(next_event(r));  // a recording is under way
    }
    // The thread held the last references; they go when it ends.
    EXPECT_TRUE(test_support::eventually([&] { return commands.expired() && events.expired(); }));
    EXPECT_EQ(script.finishes, 0);
}

}  // namespace
}  // namespace quillora_capture
