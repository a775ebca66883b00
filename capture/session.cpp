#include "capture/session.h"

#include <cmath>
#include <future>
#include <system_error>

#include "capture/ffmpeg/gathering.h"
#include "capture/ffmpeg/movie_index.h"
#include "capture/pointer_journal.h"
#include "capture/sound/server.h"
#include "capture/sound/standby.h"
#include "capture/x11/platform.h"
#include "core/events.h"

namespace quillora_capture {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// How long ffmpeg may take to close its file after "q", and after SIGINT.
constexpr auto finish_limit = 60s;
constexpr auto interrupt_limit = 10s;

bool wait_done(Shared& s, std::chrono::steady_clock::duration limit) {
    std::unique_lock lock(s.done_mutex);
    return s.done_changed.wait_for(lock, limit, [&] { return s.done; });
}

void remove_quietly(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

base::Result<SoundChoice> choose_sound(const Options& options) {
    SoundChoice out;
    if (!options.microphone && !options.system_audio) return out;
    auto sound = sound::server();
    if (sound && !sound->pulseaudio) out.server = "PipeWire";
    std::vector<std::string> absent;
    if (options.microphone) {
        if (options.microphone_device) {
            if (!sound) return std::unexpected(sc("Microphone", "no sound server is running."));
            bool found = false;
            for (auto& input : sound->inputs) found = found || input.name == *options.microphone_device;
            if (!found)
                return std::unexpected(sc("Microphone", "there is no sound input named \"" + *options.microphone_device + "\"."));
            out.microphone = options.microphone_device;
        } else if (sound && !sound->inputs.empty()) {
            // By its name: the take stays on the input it began with, whatever becomes the default.
            out.microphone = sound->default_input.empty() ? "default" : sound->default_input;
        } else {
            absent.push_back(sound ? "No microphone was found, so the take has no microphone sound."
                                   : "No microphone was found (no sound server is running), so the take has no "
                                     "microphone sound.");
        }
    }
    if (options.system_audio) {
        if (sound && sound->output_monitor) out.system = sound->output_monitor;
        else
            absent.push_back(sound ? "The computer has no sound output, so the take has none of the computer's sound."
                                   : "No sound server is running, so the take has none of the computer's sound.");
    }
    for (auto& text : absent) out.absent = out.absent ? *out.absent + " " + text : text;
    return out;
}

base::Error sc(const std::string& context, const std::string& reason) { return {context + ": " + reason}; }

void Shared::set_done() {
    {
        std::lock_guard lock(done_mutex);
        done = true;
    }
    done_changed.notify_all();
}

base::Result<Recording> Recording::start(const ffmpeg::WriterSpec& spec, std::optional<Events> events,
                                         std::function<void()> ended, std::optional<std::string> sound_absent,
                                         std::function<void(Instant)> zero_moved) {
    Recording r;
    r.path = spec.file;
    r.shared = std::make_shared<Shared>();
    ffmpeg::WriterCallbacks callbacks;
    callbacks.started = [shared = r.shared, events, sound_absent](Instant at) {
        {
            std::lock_guard lock(shared->started_mutex);
            shared->started_at = at;
        }
        if (events) (*events)->push(event::Started{sound_absent});
    };
    callbacks.ended = [shared = r.shared, ended = std::move(ended)] {
        shared->set_done();
        if (ended) ended();
    };
    callbacks.zero_moved = std::move(zero_moved);
    auto writer = ffmpeg::start_writer(spec, std::move(callbacks));
    if (!writer) return std::unexpected(sc("Starting the capture", writer.error().text));
    r.writer = std::move(*writer);
    return r;
}

std::optional<base::Error> Recording::stop(Recording& r) {
    // ffmpeg that has already ended can't be asked; its own failure is told when its file is
    // checked.
    ffmpeg::ask_to_stop(r.writer);
    return std::nullopt;
}

base::Result<Written> Recording::finished(Recording r, std::optional<base::Error> stop_error) {
    if (stop_error) return std::unexpected(*stop_error);
    Shared& s = *r.shared;
    // Draining what was grabbed before the stop may outlast the limit on a busy computer: the
    // wait goes on while ffmpeg still writes. A recorder that stops responding is ended by its
    // writer's watchdog within seconds; this limit only backs that up.
    long long seen = ffmpeg::progress(r.writer);
    bool done = wait_done(s, finish_limit);
    while (!done && ffmpeg::progress(r.writer) != seen) {
        seen = ffmpeg::progress(r.writer);
        done = wait_done(s, finish_limit);
    }
    bool killed = false;
    if (!done) {
        ffmpeg::interrupt(r.writer);
        if (!wait_done(s, interrupt_limit)) {
            ffmpeg::kill(r.writer);
            killed = true;
        }
    }
    // Whatever ended ffmpeg, the fragments it wrote are a movie of their own: the file is looked at.
    auto end = ffmpeg::reap(r.writer);
    if (killed) end.failure = "the recorder never finished writing the file";
    if (end.failure) {
        std::lock_guard lock(s.error_mutex);
        s.error = end.failure;
    }
    std::optional<Instant> started;
    {
        std::lock_guard lock(s.started_mutex);
        started = s.started_at;
    }
    std::optional<std::string> error;
    {
        std::lock_guard lock(s.error_mutex);
        error = s.error;
    }
    // A movie without a single frame, or a sound without a single sample, is of no use to anyone.
    if (started && end.frames == 0 && end.duration <= 0 && !end.failure) started.reset();
    if (!started) remove_quietly(r.path);
    std::error_code ec;
    const bool file = fs::is_regular_file(r.path, ec);
    // ffmpeg has ended, so the file is as it will stay: one look at its index is enough. A
    // failure under way leaves the fragments written before it, a movie of its own, which is
    // kept when it holds any picture.
    const bool indexed = file && ffmpeg::has_movie_index(r.path);
    const bool usable = started && indexed && end.duration > 0;
    if (killed && !usable) return base::fail("The recording wasn't saved (it never finished).");
    if (error && !usable) return base::fail("Recording failed: " + *error);
    if (!file) {
        if (!started) return base::fail("The recording never started");
        return base::fail("The recording wasn't saved (ffmpeg wrote no file).");
    }
    if (!indexed) return base::fail("The recording wasn't saved: ffmpeg never finished writing it.");
    if (!started) return base::fail("The recording never started");
    // A movie that begins with its first frame has its time 0 there.
    const Instant start = *started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                         std::chrono::duration<double>(end.opened_after));
    return Written{start, end.duration, end.frames, end.left_out, end.longest_gap, end.stood, error,
                   error ? end.said : std::nullopt};
}

namespace {

SoundStarted started_sound(const fs::path& ffmpeg, const fs::path& folder, const SoundChoice& sound,
                           const ffmpeg::TimeZero& zero) {
    SoundStarted out;
    ffmpeg::WriterSpec apart;
    apart.ffmpeg = ffmpeg;
    apart.microphone = sound.microphone;
    apart.system_sound = sound.system;
    apart.file = folder / "sound.mov";
    apart.zero = zero;
    {
        // Each input is read by the program, from the moment it is asked for, however long
        // ffmpeg takes to start; from the reader kept open while the window was ready when there
        // is one. An input that can't be had so is left to ffmpeg.
        auto piped = [&](const std::optional<std::string>& device) -> std::optional<fs::path> {
            if (!device) return std::nullopt;
            auto reader = sound::kept_reader(*device);
            if (!reader) {
                // An input asked for by name is the one recorded: never followed to another.
                auto opened = sound::open_reader(*device, {.stay = *device != "default"});
                if (!opened) return std::nullopt;
                reader = std::move(*opened);
            }
            auto f = sound::feed(*reader, zero.wall);
            if (!f) return std::nullopt;
            out.feeds.push_back(*f);
            return f->pipe;
        };
        apart.microphone_raw = piped(sound.microphone);
        apart.system_sound_raw = piped(sound.system);
        out.fed_only = (!sound.microphone || apart.microphone_raw) && (!sound.system || apart.system_sound_raw);
    }
    // Its end ends nothing: the picture goes on, and the take tells what became of its sound.
    auto r = Recording::start(apart, std::nullopt);
    if (r) out.sound = std::move(*r);
    else out.failure = r.error().text;
    return out;
}

}  // namespace

void start_sound(Active& a, const SoundChoice& sound, const ffmpeg::TimeZero& zero) {
    a.sound_absent = sound.absent;
    a.sound_server = sound.server;
    if (!sound.microphone && !sound.system) return;
    auto s = std::make_shared<SoundStart>();
    std::promise<SoundStarted> started;
    s->started = started.get_future();
    try {
        s->thread = std::thread([started = std::move(started), released = s->release.get_future(), ffmpeg = a.ffmpeg,
                                 folder = a.folder, sound, zero]() mutable {
            started.set_value(started_sound(ffmpeg, folder, sound, zero));
            released.wait();
        });
    } catch (const std::system_error&) {
        // No thread to be had: started here, as the server allows.
        std::promise<SoundStarted> now;
        now.set_value(started_sound(a.ffmpeg, a.folder, sound, zero));
        s->started = now.get_future();
    }
    a.sound_starting = std::move(s);
}

SoundStart::~SoundStart() {
    release.set_value();
    if (thread.joinable()) thread.join();
}

base::Result<Take> take_from(Active a, std::optional<StopClick> clicked) {
    Instant stop = std::chrono::steady_clock::now();
    if (!a.main) {
        pointer_journal::remove(a.folder);
        return base::fail("The recording never started");
    }
    auto main_error = Recording::stop(*a.main);
    // A sound still starting is stopped once it started.
    SoundStarted started = a.sound_starting ? a.sound_starting->started.get() : SoundStarted{};
    pointer::Raw raw = pointer::Logger::finish(std::move(a.logger));

    auto finished_main = Recording::finished(std::move(*a.main), main_error);
    std::optional<base::Error> sound_error;
    if (started.sound && started.fed_only) {
        // Sound the program hands over is handed over to the picture's end, which lies behind
        // now: what the server still brings of it isn't cut off by a stop of its own.
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        ffmpeg::stop_by_inputs(started.sound->writer);
        for (const auto& f : started.feeds) sound::end_at(f, now);
    } else if (started.sound) {
        sound_error = Recording::stop(*started.sound);
    }
    std::optional<Written> sound;
    std::optional<std::string> sound_failure = started.failure, sound_said;
    const fs::path sound_file = a.folder / "sound.mov";
    if (started.sound) {
        auto done = Recording::finished(std::move(*started.sound), sound_error);
        if (done) {
            sound = *done;
            sound_failure = done->failure;
            sound_said = done->said;
        } else {
            remove_quietly(sound_file);
            sound_failure = done.error().text;
        }
    }
    if (!finished_main) {
        // No picture: the sound alone is no take. A movie that stays is a leftover for the
        // recovery, which takes its pointer from the working file.
        remove_quietly(sound_file);
        std::error_code ec;
        if (!fs::exists(a.folder / "screen.mov", ec)) pointer_journal::remove(a.folder);
        return std::unexpected(finished_main.error());
    }
    Written main = *finished_main;
    if (main.failure && a.window_id) {
        // A grab of a window ends with the window: the person reads what became of it.
        auto w = x11::system_window(*a.window_id);
        if (!w) main.failure = "the recorded window was closed";
        else if (!w->on_screen) main.failure = "the recorded window was minimised";
    }
    a.window_picture.reset();
    Instant start = main.start;
    double duration = main.duration;
    std::optional<double> sound_offset;
    // The take is made whole: its fragments under one index, its sound beside its picture from
    // the picture's time 0. A movie cut short stays as it is, a movie all the same.
    if (!main.failure) {
        const bool joined = ffmpeg::gathering::gather(a.ffmpeg, a.folder / "screen.mov",
                                               sound ? std::optional(sound_file) : std::nullopt, duration,
                                               a.fps ? std::optional(1.0 / a.fps) : std::nullopt,
                                               sound ? std::max(0.0, seconds(start - sound->start)) : 0.0);
        if (sound && joined) remove_quietly(sound_file);
    }
    // Sound that could not be joined here stays beside the picture, to be mixed in after the save.
    std::error_code ec;
    if (sound && fs::is_regular_file(sound_file, ec)) sound_offset = seconds(sound->start - start);

    // The clicks on Stop are none of the take's: no ring or zoom follows them, and the kept range
    // ends before them. The person's clicks before them stay.
    std::optional<Instant> stopped_from;
    if (clicked) stopped_from = pointer::stop_clicks(raw, pointer::kept_from(raw, start, a.trim_start), stop, *clicked);
    auto log = pointer::event_log(a.rect, raw, start, stopped_from);
    TRY_VOID(quillora_core::events::save(log, a.folder / "events.json"));
    pointer_journal::remove(a.folder);
    auto [kept_start, kept_end] = pointer::kept(raw, start, stop, a.trim_start, stopped_from);

    Take take;
    take.sound_offset = sound_offset;
    take.folder = a.folder;
    take.duration = duration;
    take.kept_start = std::min(kept_start, duration);
    take.kept_end = std::min(kept_end, duration);
    take.width = a.width;
    take.height = a.height;
    take.compact = true;
    take.frames = static_cast<uint64_t>(std::max(0LL, main.frames) + std::max(0LL, main.left_out));
    take.left_out = static_cast<uint64_t>(std::max(0LL, main.left_out));
    take.longest_gap = main.longest_gap;
    take.failure = main.failure;
    take.failure_log = main.said;
    take.sound_failure = sound_failure;
    take.sound_absent = a.sound_absent;
    if (!take.failure_log && sound_failure) take.failure_log = sound_said;
    take.sound_server = a.sound_server;
    if (sound && started.fed_only) {
        // The program's pipes know what they stood for: the server bringing nothing, or sound
        // the encoder fell too far behind to be kept. The encoder's own stillness is neither.
        for (const auto& f : started.feeds) {
            const sound::FeedLoss lost = sound::losses(f);
            take.sound_stood = std::max(take.sound_stood, lost.stood);
            take.sound_behind = std::max(take.sound_behind, lost.behind);
            take.sound_behind_lost = std::max(take.sound_behind_lost, lost.behind_lost);
        }
    } else if (sound) {
        take.sound_stood = sound->stood;
    }
    return take;
}

}  // namespace quillora_capture
