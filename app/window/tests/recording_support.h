#pragma once
// The root view with scripted capture sessions and follow-up work: what each start was given,
// where every stop was clicked, Started and Failed sent when the test says, and compaction and
// mixing that wait until the test lets them answer.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/window/tests/fake_platform.h"
#include "app/window/views/app.h"
#include "app/window/views/recording.h"
#include "app/window/views/window_state.h"
#include "base/result.h"
#include "capture/recorder.h"
#include "ui/page.h"

namespace window_tests {

// An answer a worker waits for: released by the test, in order of the calls.
template <class T>
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    std::deque<T> answers;
    bool open = false;    // answers `standing` at once
    T standing{};
    int calls = 0;

    T wait() {
        std::unique_lock lock(m);
        ++calls;
        cv.wait(lock, [&] { return open || !answers.empty(); });
        if (answers.empty()) return standing;
        T v = std::move(answers.front());
        answers.pop_front();
        return v;
    }
    void answer(T v) {
        {
            std::lock_guard lock(m);
            answers.push_back(std::move(v));
        }
        cv.notify_all();
    }
    void always(T v) {
        {
            std::lock_guard lock(m);
            open = true;
            standing = std::move(v);
        }
        cv.notify_all();
    }
    int called() {
        std::lock_guard lock(m);
        return calls;
    }
};

// Where each stop was clicked, none for a stop without a click.
using Stops = std::vector<std::optional<quillora_capture::StopClick>>;

struct Script {
    std::mutex m;
    std::vector<std::pair<std::filesystem::path, quillora_capture::Options>> starts;
    Stops stops;
    quillora_capture::Events events;
    std::function<void()> ended;               // the running session's ffmpeg ended
    bool started_at_once = false;              // Started follows the start
    std::optional<std::string> refuse;         // the start fails with this text
    std::function<void(const std::filesystem::path&)> on_start;  // e.g. writes a file
    // The start waits on it first, as one waits on the desktop's dialog.
    std::shared_ptr<Gate<bool>> hold_start;
    // What a finish answers for the folder of the running session.
    std::function<base::Result<quillora_capture::Take>(const std::filesystem::path&)> finish =
        [](const std::filesystem::path& folder) -> base::Result<quillora_capture::Take> {
        quillora_capture::Take t;
        t.folder = folder;
        t.duration = 10;
        t.kept_start = 0;
        t.kept_end = 10;
        t.width = 1920;
        t.height = 1080;
        return t;
    };
    std::filesystem::path running;

    quillora_capture::Engine engine();
    size_t start_count();
    Stops stop_list();
    void send(quillora_capture::Event e);
    // The running session's ffmpeg ends by itself: the engine finishes it as `finish` says.
    void end_by_itself();
};

struct Recording {
    FakeDesktop desktop;
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::shared_ptr<Gate<base::Result<uint64_t>>> compaction = std::make_shared<Gate<base::Result<uint64_t>>>();
    std::shared_ptr<Gate<base::Result<void>>> mixing = std::make_shared<Gate<base::Result<void>>>();
    std::vector<quillora::views::controls::AreaChannel> pickers;
    std::vector<std::optional<std::string>> picker_tokens;  // each picker's token for the monitor
    std::optional<std::string> picker_refusal;
    std::atomic<int> window_lists{0};
    std::vector<quillora_capture::WindowInfo> listed;
    // What the flow last asked of the computer's sound: kept ready or let go; none before it asked.
    std::optional<bool> sound_kept;
    std::optional<quillora_capture::sound::Hold> sound_hold;
    std::optional<quillora::views::WindowState> state;
    std::unique_ptr<ui::Page> page;

    // Mounts the root view with the settings and takes on disk; compactions answer at once
    // unless told otherwise.
    explicit Recording(bool compaction_answers = true);
    ~Recording();
    ui::Page& operator*() { return *page; }
    ui::Page* operator->() { return page.get(); }

    // Turns of the flow (100 ms of the page's clock each) until `done`, waiting for the
    // engine's thread between them; false when it never came.
    bool turns_until(const std::function<bool()>& done, int limit = 200);
    std::string record_label();
};

}  // namespace window_tests
