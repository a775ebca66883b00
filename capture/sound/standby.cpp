#include "capture/sound/standby.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "capture/sound/server.h"

namespace quillora_capture::sound {

namespace {
using namespace std::chrono_literals;

// A waiting output then renders blocks of about a second and wakes as rarely; a take's sound
// comes in short ones, so its end is there promptly at the Stop.
constexpr auto waiting_fragments = 1000ms;
constexpr auto recording_fragments = 20ms;
// How often the holder looks at its streams and its connection when nothing told it of a change.
constexpr auto look_every = 250ms;

std::chrono::milliseconds fragments(Hold hold) {
    return hold == Hold::Recording ? recording_fragments : waiting_fragments;
}

struct Kept {
    Reader reader;
    bool default_input = false;  // the default input, fed by a monitor
};

struct Standby {
    std::mutex mutex;
    std::condition_variable changed;
    Hold wanted = Hold::None;
    bool stale = true;     // the server's outputs, inputs or defaults may have changed since read
    bool working = false;  // the holder's thread runs
    std::vector<Kept> kept;
};

// Never destroyed: the holder's thread may still run when the program ends.
Standby& standby() {
    static auto* s = new Standby;
    return *s;
}

void mark_stale() {
    Standby& s = standby();
    {
        std::lock_guard lock(s.mutex);
        s.stale = true;
    }
    s.changed.notify_all();
}

void on_event(pa_context*, pa_subscription_event_type_t t, uint32_t, void*) {
    const auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const auto type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // The defaults are the server's; an output or input made or removed may change them. An
    // output's own changes (playing, its volume) don't.
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER || type != PA_SUBSCRIPTION_EVENT_CHANGE) mark_stale();
}

// The holder's own connection: it hears the server change its outputs, inputs and defaults, and
// hears it go.
struct Watch {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;

    Watch() = default;
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch() {
        if (!loop) return;
        pa_threaded_mainloop_lock(loop);
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    bool alive() {
        pa_threaded_mainloop_lock(loop);
        const bool ready = pa_context_get_state(context) == PA_CONTEXT_READY;
        pa_threaded_mainloop_unlock(loop);
        return ready;
    }
};

void on_watch_state(pa_context* context, void*) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) mark_stale();
}

// None while no server answers.
std::unique_ptr<Watch> watch() {
    auto w = std::make_unique<Watch>();
    w->loop = pa_threaded_mainloop_new();
    if (!w->loop) return nullptr;
    w->context = pa_context_new(pa_threaded_mainloop_get_api(w->loop), "Quillora");
    if (!w->context) return nullptr;
    pa_context_set_state_callback(w->context, on_watch_state, nullptr);
    if (pa_context_connect(w->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return nullptr;
    if (pa_threaded_mainloop_start(w->loop) < 0) return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    for (;;) {
        pa_threaded_mainloop_lock(w->loop);
        const pa_context_state_t st = pa_context_get_state(w->context);
        if (st == PA_CONTEXT_READY) {
            pa_context_set_subscribe_callback(w->context, on_event, nullptr);
            const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK |
                                                     PA_SUBSCRIPTION_MASK_SOURCE);
            if (pa_operation* o = pa_context_subscribe(w->context, mask, nullptr, nullptr)) pa_operation_unref(o);
        }
        pa_threaded_mainloop_unlock(w->loop);
        if (st == PA_CONTEXT_READY) return w;
        if (!PA_CONTEXT_IS_GOOD(st) || std::chrono::steady_clock::now() > deadline) return nullptr;
        std::this_thread::sleep_for(5ms);
    }
}

// What is to be held: the default output's monitor, and the default input when an output's
// monitor feeds it, each by its own name. None when the server can't be read now.
std::optional<std::vector<std::pair<std::string, bool>>> wanted_sources() {
    auto server = sound::server();
    if (!server) return std::nullopt;
    std::vector<std::pair<std::string, bool>> out;
    if (!server->pulseaudio) return out;
    if (server->output_monitor) out.emplace_back(*server->output_monitor, false);
    for (auto& input : server->inputs)
        if (input.name == server->default_input && input.monitor_fed) out.emplace_back(input.name, true);
    return out;
}

// The holder's thread: follows what is wanted, the server's changes and its own streams. What
// fails (no server, a source that won't open, a stream the server ended) is tried again at the
// next look, never at once.
void hold() {
    Standby& s = standby();
    std::unique_ptr<Watch> w;
    Hold seen = Hold::None;     // what was wanted when last looked
    Hold applied = Hold::None;  // the fragments the held streams were given
    bool again = false;         // something failed: tried again at the next look
    for (;;) {
        const bool watching = w && w->alive();
        std::vector<Kept> gone;
        bool stale = false, ended = false;
        {
            std::unique_lock lock(s.mutex);
            if (s.wanted == Hold::None && s.kept.empty() && !w)
                s.changed.wait(lock, [&] { return s.wanted != Hold::None; });
            else if (s.wanted != Hold::None)
                s.changed.wait_for(lock, look_every,
                                   [&] { return s.wanted != seen || (watching && s.stale && !again); });
            again = false;
            seen = s.wanted;
            // A stream the server ended (its input or the server gone) is let go and looked for
            // again.
            for (auto it = s.kept.begin(); it != s.kept.end();) {
                if (seen != Hold::None && reading(it->reader)) {
                    ++it;
                    continue;
                }
                ended = ended || seen != Hold::None;
                gone.push_back(std::move(*it));
                it = s.kept.erase(it);
            }
            if (ended) s.stale = true;
            stale = s.stale;
        }
        gone.clear();
        if (seen == Hold::None) {
            w.reset();
            applied = Hold::None;
            continue;
        }
        if (ended) {
            again = true;
            continue;
        }
        if (!watching) {
            w = watch();
            if (!w) continue;  // no server now
            stale = true;
        }
        if (stale) {
            {
                std::lock_guard lock(s.mutex);
                s.stale = false;
            }
            auto sources = wanted_sources();
            std::vector<std::pair<std::string, bool>> missing;
            {
                std::lock_guard lock(s.mutex);
                if (!sources) {
                    s.stale = again = true;
                    continue;
                }
                for (auto it = s.kept.begin(); it != s.kept.end();) {
                    bool still = false;
                    for (auto& [name, default_input] : *sources)
                        if (name == it->reader.device) {
                            still = true;
                            it->default_input = default_input;
                        }
                    if (still) {
                        ++it;
                        continue;
                    }
                    gone.push_back(std::move(*it));
                    it = s.kept.erase(it);
                }
                for (auto& source : *sources) {
                    bool held = false;
                    for (auto& k : s.kept) held = held || k.reader.device == source.first;
                    if (!held) missing.push_back(source);
                }
            }
            gone.clear();
            for (auto& [name, default_input] : missing) {
                auto opened = open_reader(name, {fragments(seen), true});
                std::lock_guard lock(s.mutex);
                if (!opened) s.stale = again = true;
                else if (s.wanted != Hold::None) s.kept.push_back({std::move(*opened), default_input});
            }
        }
        if (seen != applied) {
            std::vector<Reader> readers;
            {
                std::lock_guard lock(s.mutex);
                for (auto& k : s.kept) readers.push_back(k.reader);
            }
            for (auto& r : readers) set_fragments(r, fragments(seen));
            applied = seen;
        }
    }
}

}  // namespace

void stand_by(Hold hold_now) {
    Standby& s = standby();
    {
        std::lock_guard lock(s.mutex);
        if (hold_now == s.wanted) return;
        if (s.wanted == Hold::None) s.stale = true;
        s.wanted = hold_now;
        if (!s.working && hold_now != Hold::None) {
            try {
                std::thread(hold).detach();
                s.working = true;
            } catch (const std::system_error&) {
                // No thread to be had: nothing is held, and a Record opens its own inputs.
            }
        }
    }
    s.changed.notify_all();
}

void stand_by(bool keep) { stand_by(keep ? Hold::Waiting : Hold::None); }

std::optional<Reader> kept_reader(const std::string& device) {
    std::optional<Reader> found;
    {
        Standby& s = standby();
        std::lock_guard lock(s.mutex);
        for (auto& k : s.kept)
            if (reading(k.reader) && (k.reader.device == device || (device == "default" && k.default_input)))
                found = k.reader;
    }
    if (found) set_fragments(*found, recording_fragments);
    return found;
}

}  // namespace quillora_capture::sound
