// Tasks on the UI thread: sleeping on the fake clock, blocking jobs, channels, posts from
// other threads, and cancellation with their component.
#include "ui/page.h"
#include "ui/runtime.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;
using namespace ui;

namespace {

Node Looper() {
    auto laps = use_signal(0);
    use_task([=]() -> Task {
        for (;;) {
            co_await sleep(1500ms);
            laps.set(laps.peek() + 1);
        }
    });
    return p(std::to_string(laps.read()));
}

TEST(Tasks, SleepsAdvanceWithTheFakeClock) {
    Page page(component(Looper));
    struct Case {
        std::chrono::milliseconds step;
        const char* laps;
    } cases[] = {{1499ms, "0"}, {1ms, "1"}, {3000ms, "3"}, {10ms, "3"}, {1490ms, "4"}};
    // The steps add up on one page, and a lap ends at each multiple of 1500 ms: the totals 1499,
    // 1500, 4500, 4510 and 6000 give 0, 1, 3, 3 and 4 laps. The 3000 ms step shows that one
    // advance can wake the same loop twice.
    for (const Case& c : cases) {
        page.advance(c.step);
        EXPECT_EQ(page.text("p"), c.laps);
    }
}

struct JobProps {
    std::function<base::Result<int>()> job;
    // Two std::function objects can't be compared, so a defaulted operator would be deleted. These
    // props always count as equal, whatever job they hold; the tests give each job a page of its
    // own.
    bool operator==(const JobProps&) const { return true; }
};

Node RunsJob(const JobProps& props) {
    auto shown = use_signal(std::string("waiting"));
    auto job = props.job;
    return button(on_click([=] {
                      shown.set("running");
                      spawn([=]() -> Task {
                          auto r = co_await blocking(job);
                          shown.set(r ? "got " + std::to_string(*r) : "error: " + r.error().text);
                      });
                  }),
                  shown.read());
}

TEST(Tasks, BlockingJobAnswersItsValueOrAnError) {
    struct Case {
        const char* what;
        std::function<base::Result<int>()> job;
        const char* shown;
    } cases[] = {
        {"value", [] { return base::Result<int>(42); }, "got 42"},
        {"the job's own error", [] { return base::Result<int>(base::fail("No such take.")); }, "error: No such take."},
        {"a throwing job", []() -> base::Result<int> { throw std::runtime_error("boom"); },
         "error: The background job failed: boom"},
        {"a job that takes a while",
         [] {
             std::this_thread::sleep_for(20ms);
             return base::Result<int>(7);
         },
         "got 7"},
    };
    for (const Case& c : cases) {
        Page page(component(RunsJob, {c.job}));
        page.click("button");
        EXPECT_EQ(page.text("button"), c.shown) << c.what;
    }
}

TEST(Tasks, BlockingJobThrowingSomethingElseIsAnErrorToo) {
    Page page(component(RunsJob, {[]() -> base::Result<int> { throw 5; }}));
    page.click("button");
    EXPECT_EQ(page.text("button"), "error: The background job failed: it threw something that is not an exception");
}

struct Shown {
    Signal<bool> on;
    bool operator==(const Shown&) const = default;
};

// The job increments this on a pool thread, hence the atomic; resumed_after_job is touched only on
// the UI thread. Neither is reset, so the checks count on Waits being mounted just once.
std::atomic<int> finished_jobs = 0;
int resumed_after_job = 0;

Node Waits() {
    use_task([]() -> Task {
        auto job = [] {
            std::this_thread::sleep_for(30ms);
            ++finished_jobs;
        };
        co_await blocking(job);
        ++resumed_after_job;
    });
    return p("waiting");
}

Node MaybeWaits(const Shown& s) { return div(s.on.read() ? component(Waits) : Node{}); }

TEST(Tasks, ComponentGoingAwayDropsTheAnswerOfItsRunningJob) {
    Signal<bool> on(false);
    Page page(component(MaybeWaits, {on}));
    on.set(true);
    // Settling here would wait for the job and let the task resume, so resumed_after_job would
    // become 1; run_ready returns while the job still sleeps.
    run_ready(page.runtime());  // shows the component, whose task hands its job to the pool
    on.set(false);
    page.settle();  // waits for the job; its answer goes nowhere
    EXPECT_EQ(finished_jobs, 1);
    EXPECT_EQ(resumed_after_job, 0);
}

Node SpawnsFromHandler() {
    auto n = use_signal(0);
    return button(on_click([=] {
        spawn([=]() -> Task {
            for (;;) {
                co_await sleep(100ms);
                n.set(n.peek() + 1);
            }
        });
    }));
}

// Counts the wakes of CountsTicks, not those of the task spawned from the handler, which only
// raises its own n.
int spawned_ticks = 0;
Node CountsTicks() {
    use_task([]() -> Task {
        for (;;) {
            co_await sleep(100ms);
            ++spawned_ticks;
        }
    });
    return Node{};
}

Node HandlerTaskOwner(const Shown& s) {
    return div(s.on.read() ? div(cls("owner"), component(SpawnsFromHandler)) : Node{}, component(CountsTicks));
}

TEST(Tasks, TaskSpawnedFromAHandlerEndsWithItsComponent) {
    Signal<bool> on(true);
    Page page(component(HandlerTaskOwner, {on}));
    page.click(".owner button");
    page.advance(250ms);
    on.set(false);
    page.settle();
    page.advance(1s);
    // 250 ms and then 1000 ms make 1250 ms on the fake clock, so 12 full ticks of 100 ms. The one
    // task left is that of CountsTicks; a surviving handler task would make the count 2.
    EXPECT_EQ(spawned_ticks, 12);  // the other component's task goes on
    EXPECT_EQ(task_count(page.runtime()), 1u);
}

struct Feed {
    Channel<int> numbers;
    bool operator==(const Feed&) const = default;
};

Node Sums(const Feed& f) {
    auto sum = use_signal(0);
    auto numbers = f.numbers;
    // The loop tests whether a value came, not the value itself, so a sent 0 would not end it. The
    // numbers 1 to 4 sum to 10; closing the channel ends the loop and shows -1.
    use_task([=]() -> Task {
        while (auto n = co_await numbers.next()) sum.set(sum.peek() + *n);
        sum.set(-1);  // closed
    });
    return p(std::to_string(sum.read()));
}

TEST(Tasks, ChannelFedFromAnotherThreadWakesTheWaitingTask) {
    Channel<int> numbers;
    Page page(component(Sums, {numbers}));
    // Copies of a channel share their state, so the captured copy feeds the component's. Joining
    // guarantees that all four numbers are sent before the page settles.
    std::thread([=] {
        for (int i = 1; i <= 4; ++i) numbers.send(i);
    }).join();
    page.settle();
    EXPECT_EQ(page.text("p"), "10");
    numbers.close();
    page.settle();
    EXPECT_EQ(page.text("p"), "-1");
}

Node PostTarget() {
    auto note = use_signal(std::string("none"));
    // The poster is fetched while rendering and then kept, so the worker only uses a copy of it.
    // The signal is set inside the posted function, which runs on the UI thread, not in the worker
    // itself.
    auto post = use_once([] { return poster(); });
    return button(on_click([=] {
                      std::thread([=] { post.post([=] { note.set("from the worker"); }); }).detach();
                  }),
                  note.read());
}

TEST(Tasks, OtherThreadsPostToTheUiThread) {
    Page page(component(PostTarget));
    page.click("button");
    // The detached thread may post after the click has returned, so the loop waits in slices of 10
    // ms, about 2 s in all, and stops as soon as the text changes.
    for (int i = 0; i < 200 && page.text("button") != "from the worker"; ++i) {
        wait_for_post(page.runtime(), 10ms);
        page.settle();
    }
    EXPECT_EQ(page.text("button"), "from the worker");
}

Node Throws() {
    auto after = use_signal(std::string("before"));
    use_task([=]() -> Task {
        co_await sleep(10ms);
        throw std::runtime_error("a fault in the task");
    });
    return p(after.read());
}

TEST(Tasks, TaskThatThrowsEndsAloneAndThePageGoesOn) {
    Page page(component(Throws));
    page.advance(20ms);
    EXPECT_EQ(page.text("p"), "before");
    EXPECT_EQ(task_count(page.runtime()), 0u);
}

}  // namespace

namespace {

Node MoveOnlyJob() {
    auto shown = use_signal(std::string());
    use_task([=]() -> Task {
        auto owned = std::make_unique<int>(9);
        // The unique_ptr makes this closure move-only, so blocking() can't copy it, and it would
        // not fit in a std::function.
        auto job = [owned = std::move(owned)] { return *owned; };
        auto r = co_await blocking(job);
        shown.set(r ? std::to_string(*r) : r.error().text);
    });
    return p(shown.read());
}

TEST(Tasks, BlockingJobMayOwnWhatItWorksOn) {
    Page page(component(MoveOnlyJob));
    EXPECT_EQ(page.text("p"), "9");
}

}  // namespace

namespace {

// A click whose handler holds the UI thread, as a heavy render would.
Node Holder() {
    auto clicks = use_signal(0);
    return button(on_click([=] {
                      std::this_thread::sleep_for(20ms);
                      clicks.set(clicks.peek() + 1);
                  }),
                  std::to_string(clicks.read()));
}

TEST(Tasks, TheLongestRunOfTheRuntimesWorkIsKeptUntilTaken) {
    // The first take discards what mounting the page cost, so the later reading covers the click,
    // whose handler sleeps at least 20 ms.
    Page page(component(Holder));
    (void)take_longest_run(page.runtime());
    page.click("button");
    EXPECT_EQ(page.text("button"), "1");
    EXPECT_GE(take_longest_run(page.runtime()), 20ms);
    EXPECT_LT(take_longest_run(page.runtime()), 20ms) << "taking it starts it again";
}

}  // namespace
