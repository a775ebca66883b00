/*
 * Runs the root view against capture sessions that the test scripts. A start notes its folder and
 * options and keeps the event sink and the end callback, through which the test later reports
 * events or ends the session; a stop answers with whatever `finish` returns. The engine's
 * functions may run on other threads than the test, so the script's mutex guards the state they
 * share. Compaction and mixing wait at gates, while the page's clock moves only when the test
 * advances it.
 */
#include "app/window/tests/recording_support.h"

#include <chrono>
#include <thread>

#include "app/window/views/status.h"

namespace window_tests {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

quillora_capture::Engine Script::engine() {
    return {[this](const fs::path& folder, const quillora_capture::Options& options,
                   quillora_capture::Events sink, std::function<void()> told) -> base::Result<quillora_capture::Active> {
                // Waits before taking the lock, so the test can still call start_count() or send()
                // meanwhile; a held start is not counted until it is released.
                if (hold_start) hold_start->wait();
                std::lock_guard lock(m);
                starts.emplace_back(folder, options);
                events = sink;
                ended = std::move(told);
                // A refused start is already counted by now, but leaves `running` as it was and
                // never calls `on_start`.
                if (refuse) return base::fail(*refuse);
                if (on_start) on_start(folder);
                running = folder;
                if (started_at_once) sink->push(quillora_capture::event::Started{});
                return quillora_capture::Active{};
            },
            [this](quillora_capture::Active,
                   std::optional<quillora_capture::StopClick> clicked) -> base::Result<quillora_capture::Take> {
                std::function<base::Result<quillora_capture::Take>(const fs::path&)> answer;
                fs::path folder;
                {
                    // Only the copies are made under the lock. `finish` may itself wait at a gate,
                    // and holding the mutex through that would block send() and stop_list().
                    std::lock_guard lock(m);
                    stops.push_back(clicked);
                    answer = finish;
                    folder = running;
                }
                return answer(folder);
            }};
}

size_t Script::start_count() {
    std::lock_guard lock(m);
    return starts.size();
}

Stops Script::stop_list() {
    std::lock_guard lock(m);
    return stops;
}

void Script::end_by_itself() {
    std::function<void()> told;
    {
        std::lock_guard lock(m);
        // Copied and called after unlocking, since the callback may lead to a stop, which takes
        // the same non-recursive mutex.
        told = ended;
    }
    if (told) told();
}

void Script::send(quillora_capture::Event e) {
    std::lock_guard lock(m);
    if (events) events->push(std::move(e));
}

Recording::Recording(bool compaction_answers) {
    if (compaction_answers) compaction->always(uint64_t{1000});
    quillora::views::recording::Services services;
    services.engine = script->engine();
    services.windows = [this] {
        ++window_lists;
        return listed;
    };
    services.stand_by = [this](quillora_capture::sound::Hold hold) {
        sound_kept = hold != quillora_capture::sound::Hold::None;
        sound_hold = hold;
    };
    // The gate is captured as a shared pointer, so a worker still waiting keeps it alive.
    services.compact = [gate = compaction](const fs::path&) { return gate->wait(); };
    services.mix = [gate = mixing](const quillora_capture::Take&) { return gate->wait(); };
    services.open_picker = [this](quillora::views::controls::AreaChannel areas, std::optional<std::string> token) -> base::Result<void> {
        if (picker_refusal) return base::fail(*picker_refusal);
        pickers.push_back(areas);
        picker_tokens.push_back(std::move(token));
        return {};
    };
    quillora::views::StateProbe probe{[this](const quillora::views::WindowState& s) { state = s; }};
    page = std::make_unique<ui::Page>(
        ui::provide(desktop.calls(), ui::provide(services, ui::provide(probe, ui::component(quillora::views::App)))));
    page->settle();
}

Recording::~Recording() {
    // Workers still waiting are let go, so none outlives its gate.
    compaction->always(base::fail("The test ended."));
    mixing->always(base::fail("The test ended."));
    page.reset();
}

// Each turn sleeps 2 ms of real time and moves the page's clock by 100 ms, so 200 turns are 20 s
// for the page. `done` is asked once more after the last turn. With a `done` that is always false,
// it simply lets `limit` turns pass.
bool Recording::turns_until(const std::function<bool()>& done, int limit) {
    for (int i = 0; i < limit; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(2ms);  // the engine's and the workers' threads
        page->advance(100ms);
    }
    return done();
}

std::string Recording::record_label() { return page->text(".kit-toolbar button.kit-record"); }

}  // namespace window_tests
