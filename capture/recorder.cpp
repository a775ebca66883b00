#include "capture/recorder.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "base/thread_name.h"

namespace quillora_capture {

Engine system_engine() { return {Active::start, Active::finish}; }

void run(std::shared_ptr<Queue<Cmd>> commands, Events events, Engine engine) {
    std::optional<Active> active;
    // Sessions are numbered, so an end told after its session was finished is not taken for the
    // next one's.
    uint64_t session_number = 0;
    while (auto command = commands->pop()) {
        if (auto* start = std::get_if<cmd::Start>(&*command)) {
            if (active) continue;  // one recording at a time; the running one goes on
            const uint64_t number = ++session_number;
            // A session released as the engine ends may still tell its end: nobody listens then.
            auto ended = [queue = std::weak_ptr(commands), number] {
                if (auto q = queue.lock()) q->push(cmd::Ended{number});
            };
            auto started = engine.start(start->folder, start->options, events, ended);
            if (started) active = std::move(*started);
            else if (start->options.stop_asked && start->options.stop_asked->load()) events->push(event::StoppedBeforeStart{});
            else events->push(event::Failed{started.error().text});
            continue;
        }
        if (!active) continue;
        std::optional<StopClick> clicked;
        if (auto* ended = std::get_if<cmd::Ended>(&*command)) {
            if (ended->session != session_number) continue;
            // Told before the file is checked, which takes a while on a busy computer.
            events->push(event::EndedByItself{});
        } else {
            clicked = std::get<cmd::Stop>(*command).clicked;
        }
        Active session = std::move(*active);
        active.reset();
        auto take = engine.finish(std::move(session), clicked);
        if (take) events->push(event::Finished{*take});
        else events->push(event::Failed{take.error().text});
    }
    // Every handle is gone: a recording under way is released here, without an event.
}

Link::~Link() {
    if (commands) commands->close();
}

Recorder Recorder::spawn() { return spawn(system_engine()); }

Recorder Recorder::spawn(Engine engine) {
    Recorder r;
    r.link = std::make_shared<Link>();
    r.link->commands = std::make_shared<Queue<Cmd>>();
    r.link->events = std::make_shared<Queue<Event>>();
    try {
        std::thread([commands = r.link->commands, events = r.link->events, engine = std::move(engine)]() mutable {
            base::thread_name::set("quillora-capture");
            run(std::move(commands), std::move(events), std::move(engine));
        }).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "spawn capture thread: %s\n", e.what());
        std::abort();
    }
    return r;
}

void Recorder::start(const std::filesystem::path& folder, const Options& options) const {
    link->stop_asked->store(false);
    Options asked = options;
    asked.stop_asked = link->stop_asked;
    link->commands->push(cmd::Start{folder, std::move(asked)});
}

void Recorder::stop() const {
    link->stop_asked->store(true);
    link->commands->push(cmd::Stop{});
}

void Recorder::stop_clicked(StopClick where) const {
    link->stop_asked->store(true);
    link->commands->push(cmd::Stop{where});
}

std::optional<Event> Recorder::try_event() const { return link->events->try_pop(); }

}  // namespace quillora_capture
