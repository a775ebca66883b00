// A main window's sound output followed as the sound server's outputs come, go or become the
// default: the server's events tell of every change of it and its outputs, and the default
// output is then asked again. A server that isn't there, or goes, is looked for again, less
// often the longer it stays away.
#include "ui/host/window_gtk.h"

#include <glib-unix.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "base/process.h"

namespace ui::host {

struct SoundWatch {
    std::weak_ptr<Window> window;
    SoundServer server;
    std::optional<base::process::Child> events;  // the server's events
    guint reading = 0;  // the watch on its output
    guint asking = 0;   // the next look at the default output
    guint again = 0;    // the next start of the events' stream
    std::string line;   // the output's unfinished line
    guint away_ms = 1000;
    bool asked = false;        // a look is under way on its thread
    bool ask_again = false;    // something changed meanwhile

    SoundWatch() = default;
    SoundWatch(const SoundWatch&) = delete;
    SoundWatch& operator=(const SoundWatch&) = delete;
    ~SoundWatch() {
        for (guint* source : {&reading, &asking, &again})
            if (*source) g_source_remove(std::exchange(*source, 0));
        if (events) {
            base::process::kill(*events);
            (void)base::process::wait(*events);
        }
    }
};

namespace {

// Events come in bursts (a sink made, the fallback removed, the default changed): one look after.
constexpr guint settle_ms = 100;
constexpr guint longest_away_ms = 30000;

void start(const std::shared_ptr<SoundWatch>& watch);

void look_soon(SoundWatch& watch);

struct Answer {
    std::weak_ptr<Window> window;
    SoundOutput now;
};

gboolean take_answer(gpointer data) {
    std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
    auto w = answer->window.lock();
    if (!w || w->destroyed) return G_SOURCE_REMOVE;
    if (auto& watch = w->sound_watch) {
        watch->asked = false;
        if (std::exchange(watch->ask_again, false)) look_soon(*watch);
    }
    if (answer->now == w->sound) return G_SOURCE_REMOVE;
    w->sound = answer->now;
    if (w->on_sound) {
        auto tell = w->on_sound;
        tell(answer->now);
    }
    return G_SOURCE_REMOVE;
}

gboolean look(gpointer data) {
    auto* watch = static_cast<SoundWatch*>(data);
    watch->asking = 0;
    auto w = watch->window.lock();
    if (!w || w->destroyed) return G_SOURCE_REMOVE;
    if (watch->asked) {
        watch->ask_again = true;
        return G_SOURCE_REMOVE;
    }
    watch->asked = true;
    // The server may stand still for a moment before it answers: asked on a thread of its own,
    // so the window never waits; the answer is taken on the UI thread.
    std::thread([window = watch->window, missing = watch->server.output_missing] {
        g_idle_add(take_answer, new Answer{window, missing() ? SoundOutput::Missing : SoundOutput::Present});
    }).detach();
    return G_SOURCE_REMOVE;
}

void look_soon(SoundWatch& watch) {
    if (!watch.asking) watch.asking = g_timeout_add(settle_ms, look, &watch);
}

gboolean start_again(gpointer data) {
    auto* holder = static_cast<std::weak_ptr<SoundWatch>*>(data);
    if (auto watch = holder->lock()) {
        watch->again = 0;
        start(watch);
    }
    return G_SOURCE_REMOVE;
}

void later(const std::shared_ptr<SoundWatch>& watch) {
    watch->again = g_timeout_add_full(G_PRIORITY_DEFAULT, watch->away_ms, start_again,
                                      new std::weak_ptr<SoundWatch>(watch),
                                      [](gpointer data) { delete static_cast<std::weak_ptr<SoundWatch>*>(data); });
    watch->away_ms = std::min(watch->away_ms * 2, longest_away_ms);
}

gboolean on_events(gint, GIOCondition, gpointer data) {
    auto* holder = static_cast<std::weak_ptr<SoundWatch>*>(data);
    auto watch = holder->lock();
    if (!watch || !watch->events) return G_SOURCE_REMOVE;
    char buffer[4096];
    auto got = base::process::read(*watch->events, buffer);
    if (!got || *got == 0) {
        // The server went, or its stream ended: looked for again later.
        watch->reading = 0;
        (void)base::process::wait(*watch->events);
        watch->events.reset();
        watch->line.clear();
        later(watch);
        return G_SOURCE_REMOVE;
    }
    watch->away_ms = 1000;
    watch->line.append(buffer, *got);
    for (size_t end; (end = watch->line.find('\n')) != std::string::npos; watch->line.erase(0, end + 1))
        if (watch->server.about_outputs(std::string_view(watch->line).substr(0, end))) look_soon(*watch);
    return G_SOURCE_CONTINUE;
}

void start(const std::shared_ptr<SoundWatch>& watch) {
    auto child = watch->server.events();
    if (!child) return later(watch);
    watch->events = std::move(*child);
    watch->reading = g_unix_fd_add_full(G_PRIORITY_DEFAULT, base::process::output_descriptor(*watch->events),
                                        static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_events,
                                        new std::weak_ptr<SoundWatch>(watch),
                                        [](gpointer data) { delete static_cast<std::weak_ptr<SoundWatch>*>(data); });
    // Whatever changed while nobody listened.
    look_soon(*watch);
}

}  // namespace

void watch_sound(const std::shared_ptr<Window>& w) {
    // Without a server handed in nothing would ever be learnt: the output stays as found.
    SoundServer server = sound_server();
    if (!server.output_missing || !server.events || !server.about_outputs) return;
    auto watch = std::make_shared<SoundWatch>();
    watch->window = w;
    watch->server = std::move(server);
    w->sound_watch = watch;
    start(watch);
}

void stop_sound_watch(Window& w) { w.sound_watch.reset(); }

}  // namespace ui::host
