#pragma once
// The capture engine: a thread of its own ("quillora-capture") that runs one recording at a
// time. The user interface talks to it through two queues and never waits on it.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "base/result.h"
#include "capture/messages.h"
#include "capture/session.h"

namespace quillora_capture {

// How a session is started and finished; tests script them. A session calls `ended`, from any
// thread, when its movie's ffmpeg has ended; when no stop was asked for, the engine sends
// EndedByItself and finishes the session then, as a stop would.
struct Engine {
    std::function<base::Result<Active>(const std::filesystem::path&, const Options&, Events,
                                       std::function<void()> ended)>
        start;
    std::function<base::Result<Take>(Active, std::optional<StopClick> clicked)> finish;
};

// The real sessions: ffmpeg and the X display, or on Wayland the desktop's screen sharing.
Engine system_engine();

// The command loop: runs until the command queue is closed, then drops a running session
// without a word.
void run(std::shared_ptr<Queue<Cmd>> commands, Events events, Engine engine);

// Both ends of the queues: the queue closes when its last handle goes.
struct Link {
    std::shared_ptr<Queue<Cmd>> commands;
    Events events;
    // Set by a Stop, cleared by the next Start: a start still waiting on the person gives up.
    std::shared_ptr<std::atomic<bool>> stop_asked = std::make_shared<std::atomic<bool>>(false);
    ~Link();
};

// The engine's handle; copies share one engine, which lives while any copy does.
struct Recorder {
    std::shared_ptr<Link> link;

    static Recorder spawn();
    static Recorder spawn(Engine engine);

    void start(const std::filesystem::path& folder, const Options& options) const;
    void stop() const;
    // A stop the person clicked for, on `where`.
    void stop_clicked(StopClick where) const;
    // The next event, or none at once.
    std::optional<Event> try_event() const;
};

}  // namespace quillora_capture
