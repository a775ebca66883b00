// The writer's run: ffmpeg started (after the picture's grab), its progress read, its end told.
#include <algorithm>
#include <csignal>
#include <ctime>
#include <fcntl.h>

#include "base/movie_length.h"
#include "capture/ffmpeg/command.h"
#include "capture/ffmpeg/writer_state.h"

namespace quillora_capture::ffmpeg {
namespace fs = std::filesystem;

Writer::Writer() = default;
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;
Writer::~Writer() = default;

namespace {

long long number_after(std::string_view line, std::string_view key) {
    if (!line.starts_with(key)) return -1;
    line.remove_prefix(key.size());
    long long v = 0;
    bool any = false;
    for (char ch : line) {
        if (ch < '0' || ch > '9') break;
        v = v * 10 + (ch - '0');
        any = true;
    }
    return any ? v : -1;
}

void read_progress(WriterState& s, WriterCallbacks callbacks, Instant start) {
    std::string pending;
    bool started = false;
    // A fed movie begins at its first frame; the encoder tells its grab time soon after it.
    bool zero_told = !s.fed || !callbacks.zero_moved;
    char buffer[4096];
    for (;;) {
        auto n = base::process::read(s.child, buffer);
        if (!n || *n == 0) break;
        pending.append(buffer, *n);
        size_t newline;
        while ((newline = pending.find('\n')) != std::string::npos) {
            std::string_view line(pending.data(), newline);
            if (long long f = number_after(line, "frame="); f >= 0) s.frames = f;
            if (long long t = number_after(line, "out_time_us="); t >= 0) s.out_time_us = t;
            s.progress = s.picture ? s.frames : s.out_time_us;
            bool now = s.picture ? s.frames > 0 : s.out_time_us > 0;
            if (now && !started) {
                started = true;
                if (s.picture) s.first_frame_written();
                if (callbacks.started) callbacks.started(start);
            }
            if (started && !zero_told) {
                if (auto first = first_grab_told(base::process::error_so_far(s.child))) {
                    zero_told = true;
                    if (*first > 0)
                        callbacks.zero_moved(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                         std::chrono::duration<double>(*first)));
                }
            }
            // Sound shorter than the encoder's lead-in ends with its report at 0: a movie all the
            // same, once the encoder closed it (its length is read from the file).
            if (!started && !s.picture && line == "progress=end") {
                started = true;
                if (callbacks.started) callbacks.started(start);
            }
            pending.erase(0, newline + 1);
        }
    }
    {
        std::lock_guard lock(s.mutex);
        s.output_closed = true;
    }
    s.closed_changed.notify_all();
    if (callbacks.ended) callbacks.ended();
}


bool is_output_error(std::string_view line) {
    for (std::string_view mark : {"Error closing file", "av_interleaved_write_frame()", "Error writing trailer",
                                  "Error muxing a packet", "Error submitting a packet to the muxer"})
        if (line.find(mark) != std::string_view::npos) return true;
    return false;
}


// The trimmed lines of ffmpeg's error output that tell errors, their level tags taken out.
std::vector<std::string> lines_of(std::string_view rest) {
    std::vector<std::string> lines;
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string line(rest.substr(0, nl));
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        bool keep = true;
        for (std::string_view tag : {"[verbose] ", "[info] ", "[warning] ", "[debug] ", "[trace] "})
            keep = keep && line.find(tag) == std::string::npos;
        for (std::string_view tag : {"[error] ", "[fatal] ", "[panic] "})
            if (size_t at = line.find(tag); at != std::string::npos) line.erase(at, tag.size());
        if (keep && !line.empty()) lines.push_back(std::move(line));
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    return lines;
}

}  // namespace

TimeZero time_zero(std::chrono::nanoseconds ahead) {
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    const double lead = std::chrono::duration<double>(ahead).count();
    return {double(wall.tv_sec) + double(wall.tv_nsec) / 1e9 + lead, std::chrono::steady_clock::now() + ahead};
}

base::Result<Writer> start_writer(const WriterSpec& spec, WriterCallbacks callbacks) {
    Writer w;
    w.state = std::make_unique<WriterState>();
    WriterState& s = *w.state;
    s.picture = spec.picture.has_value();
    s.fed = spec.picture && spec.picture->fed;
    s.ffmpeg = spec.ffmpeg;
    s.file = spec.file;
    if (spec.picture) s.fps = std::max<uint32_t>(spec.picture->fps, 1);

    base::process::Command c = ffmpeg_command(spec.ffmpeg);
    c.input = base::process::In::Pipe;
    c.output = base::process::Out::Stream;
    if (spec.picture) {
        auto g = ffmpeg_command(spec.ffmpeg);
        auto args = grabber_arguments(spec.display, *spec.picture);
        g.argv.insert(g.argv.end(), args.begin(), args.end());
        g.output = base::process::Out::Stream;
        if (spec.picture->fed) {
            g.input = base::process::In::Descriptor;
            g.input_from = spec.picture->fed->from;
        }
        s.grabber = TRY(base::process::spawn(g));
        int pipe = base::process::output_descriptor(s.grabber);
        // A larger pipe takes a frame in fewer steps; what waits is bounded by the encoder's queue.
        (void)::fcntl(pipe, F_SETPIPE_SZ, 1 << 20);
        c.input = base::process::In::Descriptor;
        c.input_from = pipe;
    }

    // Time 0 of the movie is read just before the start, unless the take has one already.
    const TimeZero zero = spec.zero.value_or(time_zero());
    const Instant start = zero.steady;
    auto args = writer_arguments(spec, zero.wall);
    c.argv.insert(c.argv.end(), args.begin(), args.end());

    auto child = base::process::spawn(c);
    // Only the encoder holds the pipe's reading end now, so the grabber sees it close with it.
    if (spec.picture) base::process::close_output(s.grabber);
    if (!child) return std::unexpected(child.error());
    s.child = std::move(*child);
    s.reader = std::thread(read_progress, std::ref(s), std::move(callbacks), start);
    s.watchdog = std::thread(watch, std::ref(s));
    return w;
}

void ask_to_stop(Writer& w) {
    if (w.state) w.state->ask_to_stop_child();
}

void stop_by_inputs(Writer& w) {
    if (w.state) w.state->stop_asked_by_inputs();
}

void interrupt(Writer& w) {
    if (!w.state || w.state->child.pid <= 0 || w.state->end) return;
    w.state->interrupted = true;
    if (w.state->grabber.pid > 0) ::kill(w.state->grabber.pid, SIGINT);
    ::kill(w.state->child.pid, SIGINT);
}

void kill(Writer& w) {
    if (!w.state) return;
    base::process::kill(w.state->child);
    if (w.state->grabber.pid > 0) base::process::kill(w.state->grabber);
}

long long progress(const Writer& w) { return w.state ? w.state->progress.load() : 0; }
WriterEnd reap(Writer& w) {
    if (!w.state) return {.failure = "ffmpeg was not started"};
    WriterState& s = *w.state;
    if (s.end) return *s.end;
    if (s.reader.joinable()) s.reader.join();
    if (s.watchdog.joinable()) s.watchdog.join();
    WriterEnd end;
    // Ends that follow a stop the application asked for are no failure; an end that came first is.
    const bool asked = (s.stop_asked && !s.ended_first) || s.interrupted;
    // The person reads which recorder ended and why in the program's words; ffmpeg's own lines
    // go to the log.
    const std::string writer = s.picture ? "the video encoder" : "it";
    std::vector<std::string> said;
    std::optional<base::process::Finished> grab;
    std::optional<std::string> grab_unknown;
    bool pipe_broke = false;
    // A grab still running at the stop ends by the stop's SIGINT, also when the stop follows the
    // encoder's own end: on a busy machine that signal may come before the grab finds the pipe
    // broken, and the encoder is then what ended first.
    const bool grab_stopped = (s.stop_asked && !s.grab_ended_before_stop) || s.interrupted;
    if (s.grabber.pid > 0) {
        auto g = base::process::wait(s.grabber);
        if (g) {
            auto lines = lines_of(g->error);
            // A grab that could not hand a frame on was left behind by the encoder.
            pipe_broke = g->signal == SIGPIPE || std::ranges::any_of(lines, [](auto& l) { return is_output_error(l); });
            // The log tells why the grab said nothing of a broken pipe: the stop reached it first.
            if (grab_stopped && !pipe_broke && (g->signal == 0 || g->signal == SIGINT))
                said.push_back("screen grab: ended by the stop's signal");
            else if (!lines.empty())
                said.push_back("screen grab: " + lines.back());
            grab = std::move(*g);
        } else {
            grab_unknown = g.error().text;
        }
    }
    const bool grab_ended_first = grab && !(grab_stopped && (grab->signal == 0 || grab->signal == SIGINT));
    auto ended = [](const std::string& who, const base::process::Finished& f) {
        return f.ok() ? who + " stopped by itself" : who + " " + base::process::describe(f);
    };
    auto f = base::process::wait(s.child);
    if (!f) {
        end.failure = f.error().text;
    } else {
        auto lines = lines_of(f->error);
        if (!lines.empty()) said.push_back((s.picture ? "video encoder: " : "") + lines.back());
        // ffmpeg goes on after failed writes and may even exit 0: an output error is the file's
        // failure, told by the line that closes the file when there is one.
        std::optional<std::string_view> output_error;
        for (std::string_view line : lines)
            if (is_output_error(line) && (!output_error || line.find("Error closing file") != std::string_view::npos))
                output_error = line;
        if (s.hung) {
            end.failure = s.hung;
        } else if (output_error) {
            // The system's reason closes ffmpeg's line ("...: No space left on device").
            size_t colon = output_error->rfind(": ");
            end.failure = writer + " couldn't write \"" + s.file.filename().string() + "\"" +
                          (colon == std::string_view::npos ? std::string() : std::string(output_error->substr(colon)));
            std::string told = (s.picture ? "video encoder: " : "") + std::string(*output_error);
            if (std::ranges::find(said, told) == said.end()) said.push_back(std::move(told));
        } else if (s.picture && asked && s.frames == 0 && !grab_ended_first && !grab_unknown) {
            // Stopped before a single frame: the encoder's complaint about an empty pipe is no failure.
        } else if (pipe_broke) {
            end.failure = ended(writer, *f);
        } else if (grab_unknown) {
            end.failure = "the screen grab ended: " + *grab_unknown;
        } else if (grab_ended_first) {
            // The encoder wrote what the grab gave it before the grab ended.
            end.failure = ended("the screen grab", *grab);
        } else if (!f->ok() && !(s.interrupted && f->signal == 0)) {
            end.failure = ended(writer, *f);
        } else if (s.ended_first) {
            end.failure = writer + " stopped by itself";
        }
    }
    if (end.failure && !said.empty()) {
        std::string joined;
        for (auto& line : said) joined += (joined.empty() ? "" : "; ") + line;
        end.said = joined;
    }
    // The report's time counts from the first time it saw (as the inputs keep their clock), so
    // the length is read from the finished file. A file cut short holds only the frames that
    // reached the disk, which its index may overstate.
    auto length = end.failure ? base::movie_length::cut_short(s.ffmpeg, s.file) : base::movie_length::indexed(s.ffmpeg, s.file);
    end.duration = length.value_or(end.failure ? 0.0 : double(s.out_time_us) / 1e6);
    end.frames = s.picture ? s.frames : 0;
    end.stood = s.stood;
    if (s.picture && f) {
        const double first_grab = std::max(0.0, first_grab_told(f->error).value_or(0));
        if (s.fed) end.opened_after = first_grab;
        end.left_out = frames_left_out(s.fed ? 0 : first_grab, end.duration, s.fps, end.frames);
        end.longest_gap = longest_gap_told(f->error);
    }
    s.end = end;
    return end;
}


}  // namespace quillora_capture::ffmpeg
