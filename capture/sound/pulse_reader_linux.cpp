// libpulse's record streams, and the pipes that hand their sound to ffmpeg.
#include "capture/sound/pulse_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace quillora_capture::sound {
namespace fs = std::filesystem;

namespace {

constexpr int frame_bytes = 2 * raw_channels;
// What is kept of the sound no feed waits for: enough for a start planned ahead of time 0.
constexpr double kept_seconds = 3.0;
// What is kept of the sound a feed hasn't handed over yet, however long its encoder is held up
// or late to open its pipe: a minute, 11 MB of samples.
constexpr double held_seconds = 60.0;
// Sound that stops coming this long may have broken off (a server that stood still), or may
// come in blocks: the server's next report tells which.
constexpr double doubt_gap = 0.3;
// Sound that comes on within this of where the samples' count puts it came in a block: it
// follows on.
constexpr double follows_on = 0.25;
// At a feed's end, how long the server's sound is waited for at most, and how long an input
// that brings nothing more is: an idle output's monitor brings nothing at all.
constexpr auto end_wait = std::chrono::milliseconds(1000);
constexpr auto idle_wait = std::chrono::milliseconds(250);
// An input that brings nothing is given silence this far behind the wall clock: sound that
// comes in blocks, or held in the server, lands after it, and an encoder waiting for it opens
// its other inputs well within what is kept for them.
constexpr double quiet_lag = 10.0;

double wall_now() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Fragment {
    uint64_t seq = 0;
    double start = 0;  // wall-clock seconds of its first sample
    std::vector<int16_t> samples;
    double end() const { return start + double(samples.size() / raw_channels) / raw_rate; }
};

}  // namespace

struct FeedState;

struct ReaderState {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;

    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Fragment> kept;
    uint64_t next_seq = 0;
    std::optional<double> next_start;  // where the next fragment follows on
    std::atomic<bool> failed{false};
    pa_usec_t fragment_usec = 20000;  // as asked of the server; changed under the loop's lock
    bool stay = false;
    // Each running feed, with the first fragment it hasn't taken yet and what it lost by that:
    // sound dropped before its feed took it, in seconds, and how far behind the feed then was.
    struct Taker {
        uint64_t next = 0;
        double lost = 0;
        double behind = 0;
        std::optional<double> losing_from;  // where the sound it is losing now began
    };
    std::map<const FeedState*, Taker> takers;

    ~ReaderState() {
        if (!loop) return;
        pa_threaded_mainloop_lock(loop);
        if (stream) {
            pa_stream_set_read_callback(stream, nullptr, nullptr);
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_overflow_callback(stream, nullptr, nullptr);
            pa_stream_set_suspended_callback(stream, nullptr, nullptr);
            pa_stream_set_moved_callback(stream, nullptr, nullptr);
            pa_stream_set_latency_update_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    // Set when the server says sound went missing or the stream was held or moved: the
    // samples' count no longer tells where the next fragment was heard.
    bool broken = false;
    // Set when sound stopped coming for a while: it broke off when the server's next report
    // puts it elsewhere than the samples' count does, else it came in a block.
    bool doubted = false;
    double broke_at = 0;        // wall-clock seconds; only a report made after it places again
    double last_arrival = 0;
    // Fragments read before a timing report that covers them, with their lengths in frames
    // (a hole has no samples); placed back from where the report puts the sound read next.
    std::deque<std::pair<Fragment, size_t>> unplaced;
    size_t unplaced_frames = 0;

    // Keeps `f` (not empty) where it was placed. Sound older than kept_seconds goes once every
    // feed has taken it; sound a feed hasn't taken goes only past held_seconds, as that feed's
    // loss.
    void keep(Fragment f, double now) {
        std::lock_guard lock(mutex);
        f.seq = next_seq++;
        kept.push_back(std::move(f));
        while (!kept.empty()) {
            const Fragment& front = kept.front();
            bool waited_for = false;
            for (auto& [feed, taker] : takers) waited_for = waited_for || taker.next <= front.seq;
            if (front.end() >= now - (waited_for ? held_seconds : kept_seconds)) break;
            for (auto& [feed, taker] : takers)
                if (taker.next <= front.seq) {
                    if (!taker.losing_from) taker.losing_from = front.start;
                    taker.lost += front.end() - front.start;
                    taker.behind = std::max(taker.behind, now - *taker.losing_from);
                    taker.next = front.seq + 1;
                }
            kept.pop_front();
        }
    }

    // Where the sound read next was heard: the server's latency as of its last timing report,
    // back from that report's time (libpulse's interpolation of it starts far off and takes a
    // second to settle; a monitor's latency is negative, its sound not played yet). Only a
    // report made once sound reached the server places it: one made before, as the first ones
    // are while a monitor waits for the sink's next block, counts from a start the sound never
    // had. One report places the first fragment and every later one follows on by the samples'
    // count, until the server says the sound broke off.
    std::optional<double> told(pa_stream* s) {
        const pa_timing_info* timing = pa_stream_get_timing_info(s);
        pa_usec_t latency = 0;
        int negative = 0;
        if (!timing || timing->write_index_corrupt || timing->read_index_corrupt ||
            timing->write_index <= 0 ||
            pa_stream_get_latency(s, &latency, &negative) != 0)
            return std::nullopt;
        const double reported = double(timing->timestamp.tv_sec) + double(timing->timestamp.tv_usec) / 1e6;
        if (reported < broke_at) return std::nullopt;
        return reported - (negative ? -1.0 : 1.0) * double(latency) / 1e6;
    }

    // Places the fragments read before a report, back from where it puts the sound read next;
    // sound that merely paused and came on where the count puts it follows on.
    void place(pa_stream* s) {
        if (unplaced.empty()) return;
        auto end = told(s);
        if (!end) return;
        double start = *end - double(unplaced_frames) / raw_rate;
        if (doubted && !broken && next_start && std::abs(start - *next_start) < follows_on) start = *next_start;
        broken = doubted = false;
        const double now = wall_now();
        for (auto& [f, frames] : unplaced) {
            f.start = start;
            start += double(frames) / raw_rate;
            if (!f.samples.empty()) keep(std::move(f), now);
        }
        unplaced.clear();
        unplaced_frames = 0;
        next_start = start;
        arrived.notify_all();
    }

    void take(pa_stream* s) {
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
            const size_t frames = bytes / frame_bytes;
            const double now = wall_now();
            // Sound that stopped coming for a while broke off (a server that stood still) or
            // comes in blocks (long fragments arrive a fragment apart): the next report tells which.
            if (last_arrival > 0 && now - last_arrival > doubt_gap + double(fragment_usec) / 1e6 && next_start &&
                !broken && !doubted) {
                doubted = true;
                broke_at = now;
            }
            last_arrival = now;
            Fragment f;
            if (data && frames > 0)
                f.samples.assign(static_cast<const int16_t*>(data),
                                 static_cast<const int16_t*>(data) + frames * raw_channels);
            if (!next_start || broken || doubted) {
                unplaced.emplace_back(std::move(f), frames);
                unplaced_frames += frames;
                // No more is held than a feed would be kept.
                while (unplaced_frames > size_t(held_seconds * raw_rate)) {
                    unplaced_frames -= unplaced.front().second;
                    unplaced.pop_front();
                }
                // Asks for a report now rather than at the next regular one.
                if (unplaced.size() % 5 == 1)
                    if (pa_operation* o = pa_stream_update_timing_info(s, nullptr, nullptr)) pa_operation_unref(o);
                pa_stream_drop(s);
                place(s);
                continue;
            }
            f.start = *next_start;
            next_start = *next_start + double(frames) / raw_rate;
            if (!f.samples.empty()) keep(std::move(f), now);
            pa_stream_drop(s);
            arrived.notify_all();
        }
    }
};

namespace {

void on_context(pa_context*, void* user) {
    auto* s = static_cast<ReaderState*>(user);
    pa_context_state_t st = pa_context_get_state(s->context);
    if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) s->failed = true;
    pa_threaded_mainloop_signal(s->loop, 0);
}

void on_stream(pa_stream* stream, void* user) {
    auto* s = static_cast<ReaderState*>(user);
    pa_stream_state_t st = pa_stream_get_state(stream);
    if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) {
        s->failed = true;
        s->arrived.notify_all();
    }
    pa_threaded_mainloop_signal(s->loop, 0);
}

void on_read(pa_stream* stream, size_t, void* user) { static_cast<ReaderState*>(user)->take(stream); }

// A report that comes after the last fragment of a block places it, without waiting for the next.
void on_timing(pa_stream* stream, void* user) { static_cast<ReaderState*>(user)->place(stream); }

void on_break(pa_stream*, void* user) {
    auto* s = static_cast<ReaderState*>(user);
    s->broken = true;
    s->broke_at = wall_now();
}

// A stream kept on its input is never followed elsewhere: it is closed where the server put it.
void on_moved(pa_stream* stream, void* user) {
    auto* s = static_cast<ReaderState*>(user);
    if (!s->stay) return on_break(stream, user);
    s->failed = true;
    pa_stream_disconnect(stream);
    s->arrived.notify_all();
}

pa_buffer_attr buffer(pa_usec_t fragment_usec) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, raw_rate, raw_channels};
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = attr.prebuf = attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(pa_usec_to_bytes(fragment_usec, &spec));
    return attr;
}

// Lets the loop run a moment, its lock held again after; false once the deadline passed.
bool wait_a_moment(ReaderState& s, std::chrono::steady_clock::time_point deadline) {
    pa_threaded_mainloop_unlock(s.loop);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pa_threaded_mainloop_lock(s.loop);
    return std::chrono::steady_clock::now() < deadline;
}

}  // namespace

base::Result<Reader> open_reader(const std::string& device, Opening how) {
    auto s = std::make_shared<ReaderState>();
    s->fragment_usec = pa_usec_t(how.fragments.count()) * 1000;
    s->stay = how.stay;
    s->loop = pa_threaded_mainloop_new();
    if (!s->loop) return base::fail("The sound server can't be reached.");
    s->context = pa_context_new(pa_threaded_mainloop_get_api(s->loop), "Quillora");
    if (!s->context) return base::fail("The sound server can't be reached.");
    pa_context_set_state_callback(s->context, on_context, s.get());
    if (pa_context_connect(s->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return base::fail(std::string("The sound server can't be reached: ") + pa_strerror(pa_context_errno(s->context)));
    if (pa_threaded_mainloop_start(s->loop) < 0) return base::fail("The sound server can't be reached.");
    // A server that stands still is given 2 s: ffmpeg's own input then records what it can.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    pa_threaded_mainloop_lock(s->loop);
    std::string error;
    for (;;) {
        pa_context_state_t st = pa_context_get_state(s->context);
        if (st == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(st)) {
            error = std::string("The sound server can't be reached: ") + pa_strerror(pa_context_errno(s->context));
            break;
        }
        if (!wait_a_moment(*s, deadline)) {
            error = "The sound server didn't answer.";
            break;
        }
    }
    if (error.empty()) {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, raw_rate, raw_channels};
        s->stream = pa_stream_new(s->context, "Recording", &spec, nullptr);
        if (!s->stream) error = "The sound server refused a recording stream.";
    }
    if (error.empty()) {
        pa_buffer_attr attr = buffer(s->fragment_usec);
        pa_stream_set_state_callback(s->stream, on_stream, s.get());
        pa_stream_set_read_callback(s->stream, on_read, s.get());
        pa_stream_set_overflow_callback(s->stream, on_break, s.get());
        pa_stream_set_suspended_callback(s->stream, on_break, s.get());
        pa_stream_set_moved_callback(s->stream, on_moved, s.get());
        pa_stream_set_latency_update_callback(s->stream, on_timing, s.get());
        auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
        if (how.stay) flags = pa_stream_flags_t(flags | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(s->stream, device == "default" ? nullptr : device.c_str(), &attr, flags) < 0)
            error = std::string("The sound input can't be opened: ") + pa_strerror(pa_context_errno(s->context));
    }
    while (error.empty()) {
        pa_stream_state_t st = pa_stream_get_state(s->stream);
        if (st == PA_STREAM_READY) break;
        if (!PA_STREAM_IS_GOOD(st)) {
            error = std::string("The sound input can't be opened: ") + pa_strerror(pa_context_errno(s->context));
            break;
        }
        if (!wait_a_moment(*s, deadline)) {
            error = "The sound server didn't open the sound input in time.";
            break;
        }
    }
    pa_threaded_mainloop_unlock(s->loop);
    if (!error.empty()) return base::fail(error);
    return Reader{s, device};
}

bool reading(const Reader& reader) { return reader.state && !reader.state->failed; }

void set_fragments(const Reader& reader, std::chrono::milliseconds fragments) {
    if (!reader.state || !reader.state->loop || !reader.state->stream) return;
    ReaderState& s = *reader.state;
    pa_threaded_mainloop_lock(s.loop);
    const pa_usec_t usec = pa_usec_t(fragments.count()) * 1000;
    if (usec != s.fragment_usec && pa_stream_get_state(s.stream) == PA_STREAM_READY) {
        s.fragment_usec = usec;
        const pa_buffer_attr attr = buffer(usec);
        if (pa_operation* o = pa_stream_set_buffer_attr(s.stream, &attr, nullptr, nullptr)) pa_operation_unref(o);
    }
    pa_threaded_mainloop_unlock(s.loop);
}

struct FeedState {
    std::shared_ptr<ReaderState> reader;
    fs::path folder, pipe;
    double zero = 0;
    std::atomic<bool> stop{false};
    // Set once under the reader's lock: the wall-clock time the sound is handed over to, and
    // when it was asked.
    std::optional<double> end_wall;
    std::chrono::steady_clock::time_point end_asked;
    std::thread thread;
    // Under the reader's lock: what this feed lost, once it no longer takes.
    FeedLoss loss;

    ~FeedState() {
        stop = true;
        if (reader) reader->arrived.notify_all();
        if (thread.joinable()) thread.join();
        let_go();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // The reader keeps no more sound for this feed; what it lost stays told.
    void let_go() {
        if (!reader) return;
        std::lock_guard lock(reader->mutex);
        auto it = reader->takers.find(this);
        if (it == reader->takers.end()) return;
        loss.behind = std::max(loss.behind, it->second.behind);
        loss.behind_lost += it->second.lost;
        reader->takers.erase(it);
    }

    // Writes all of `bytes` unless the reader of the pipe went or the feed is stopped.
    bool write_all(int fd, const char* data, size_t bytes) {
        while (bytes > 0) {
            if (stop) return false;
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            ssize_t n = ::write(fd, data, bytes);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                return false;
            }
            data += n;
            bytes -= size_t(n);
        }
        return true;
    }

    void run() {
        // ffmpeg opens the pipe once it reaches this input: the sound waits for it in the reader.
        int fd = -1;
        while (!stop && (fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (fd < 0) {
            let_go();
            return;
        }
        const double tolerance = 0.04;
        long long written = 0;  // frames from time 0
        bool begun = false;
        // Silence written since the last sound, in frames, and whether it stands for sound the
        // reader dropped before this feed took it (already told as lost) rather than none.
        long long silent_run = 0;
        bool run_dropped = false;
        double stood = 0;
        std::vector<int16_t> silence;
        auto pad = [&](long long frames) {
            while (frames > 0) {
                const long long n = std::min<long long>(frames, raw_rate / 10);
                silence.assign(size_t(n) * raw_channels, 0);
                if (!write_all(fd, reinterpret_cast<const char*>(silence.data()), silence.size() * 2)) return false;
                written += n;
                silent_run += n;
                frames -= n;
            }
            return true;
        };
        bool ending = false;
        auto last_fragment = std::chrono::steady_clock::now();
        uint64_t expected = 0;  // the fragment after the last one taken
        bool taken_any = false;
        for (bool open = true; open && !stop;) {
            std::vector<Fragment> batch;
            std::optional<double> until;
            std::chrono::steady_clock::time_point asked;
            bool dropped = false;
            {
                std::unique_lock lock(reader->mutex);
                auto& taker = reader->takers[this];
                reader->arrived.wait_for(lock, std::chrono::milliseconds(ending ? 10 : 100), [&] {
                    return stop || reader->failed || (end_wall && !ending) ||
                           (!reader->kept.empty() && reader->kept.back().seq >= taker.next);
                });
                for (auto& f : reader->kept)
                    if (f.seq >= taker.next) batch.push_back(f);
                if (!batch.empty()) {
                    dropped = taken_any && batch.front().seq > expected;
                    taker.next = expected = batch.back().seq + 1;
                    taker.losing_from.reset();
                    taken_any = true;
                }
                until = end_wall;
                asked = end_asked;
            }
            const auto now = std::chrono::steady_clock::now();
            if (until && !ending) {
                ending = true;
                last_fragment = now;
            }
            if (!batch.empty()) last_fragment = now;
            run_dropped = run_dropped || dropped;
            for (auto& f : batch) {
                const auto frames = static_cast<long long>(f.samples.size() / raw_channels);
                long long offset = std::llround((f.start - zero) * raw_rate) - written;
                long long skip = 0;
                // The first sound lies exactly where it was heard; after it, small differences
                // between the server's timing and the samples' count are let be. A fragment
                // placed behind where the sound got to came after the wall clock was set back:
                // it follows on, as the picture's frames do.
                if (!begun || offset > tolerance * raw_rate) {
                    if (offset > 0 && !pad(offset)) open = false;
                    if (offset < 0) skip = -offset;
                }
                if (!open || skip >= frames) continue;
                // Silence between two stretches of sound is where the input brought none: the
                // sound server stood, unless the reader dropped that sound for this feed.
                if (begun && !run_dropped) stood = std::max(stood, double(silent_run) / raw_rate);
                silent_run = 0;
                run_dropped = false;
                begun = true;
                const auto* data = reinterpret_cast<const char*>(f.samples.data() + skip * raw_channels);
                if (!write_all(fd, data, size_t(frames - skip) * frame_bytes)) open = false;
                else written += frames - skip;
            }
            if (reader->failed) break;
            if (until && open) {
                // The sound is handed over to the end asked for: what the server still brings
                // is waited for, and silence stands for an input that brings nothing more.
                const long long target = std::llround((*until - zero) * raw_rate);
                if (written >= target) break;
                if (now - asked >= end_wait || now - last_fragment >= idle_wait) {
                    pad(target - written);
                    break;
                }
            } else if (open && batch.empty()) {
                // An input that brings nothing for long gets silence, late enough for any block
                // it still brings to land after it: the encoder reads its inputs one by one, and
                // one that waits here would hold back the others.
                const long long behind = std::llround((wall_now() - quiet_lag - zero) * raw_rate) - written;
                if (behind > 0 && !pad(behind)) open = false;
            }
        }
        // Told before the pipe closes: the encoder ends once it read every pipe to its end.
        {
            std::lock_guard lock(reader->mutex);
            loss.stood = std::max(loss.stood, stood);
        }
        let_go();
        ::close(fd);
    }
};

void end_at(const Feed& feed, double wall) {
    if (!feed.state || !feed.state->reader) return;
    FeedState& s = *feed.state;
    {
        std::lock_guard lock(s.reader->mutex);
        if (s.end_wall) return;
        s.end_wall = wall;
        s.end_asked = std::chrono::steady_clock::now();
    }
    s.reader->arrived.notify_all();
}

base::Result<Feed> feed(const Reader& reader, double zero_wall) {
    if (!reader.state) return base::fail("The sound input isn't open.");
    auto s = std::make_shared<FeedState>();
    s->reader = reader.state;
    s->zero = zero_wall;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string pattern = (runtime && *runtime ? fs::path(runtime) : fs::temp_directory_path()) / "quillora-sound-XXXXXX";
    if (!::mkdtemp(pattern.data())) return base::fail("The sound's pipe can't be made.");
    s->folder = pattern;
    s->pipe = s->folder / "sound.raw";
    if (::mkfifo(s->pipe.c_str(), 0600) != 0) return base::fail("The sound's pipe can't be made.");
    {
        // From now on the reader keeps what this feed hasn't taken, whenever its encoder opens the pipe.
        std::lock_guard lock(s->reader->mutex);
        s->reader->takers[s.get()] = {};
    }
    s->thread = std::thread([raw = s.get()] { raw->run(); });
    return Feed{s, s->pipe};
}

FeedLoss losses(const Feed& feed) {
    if (!feed.state || !feed.state->reader) return {};
    FeedState& s = *feed.state;
    std::lock_guard lock(s.reader->mutex);
    FeedLoss out = s.loss;
    if (auto it = s.reader->takers.find(&s); it != s.reader->takers.end()) {
        out.behind = std::max(out.behind, it->second.behind);
        out.behind_lost += it->second.lost;
    }
    return out;
}

}  // namespace quillora_capture::sound
