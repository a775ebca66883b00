#include "capture/wayland/session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <map>
#include <vector>
#include <mutex>
#include <thread>

#include "capture/ffmpeg/screen_ffmpeg.h"
#include "capture/frame.h"
#include "capture/pointer_journal.h"
#include "capture/wayland/drawn.h"
#include "capture/wayland/placed.h"
#include "capture/wayland/pipewire_stream_linux.h"
#include "capture/wayland/portal_linux.h"
#include "capture/wayland/tokens.h"
#include "capture/session.h"

namespace quillora_capture::wayland {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Writes the whole buffer unless told to stop; false when the reader is gone.
bool write_all(int fd, const uint8_t* data, size_t size, const std::atomic<bool>& stop) {
    while (size > 0) {
        if (stop.load()) return false;
        pollfd p{fd, POLLOUT, 0};
        int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        if (p.revents & (POLLERR | POLLHUP)) return false;
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Where a window's drawn part was last taken from its stream and put in the take's picture: the
// pointer's places go with it, as the window is maximised or made smaller.
struct Placement {
    std::mutex mutex;
    Part from;  // in the stream's pixels
    Part to;    // in the take's
};

}  // namespace

struct Feed {
    portal::Session session;
    pipewire::Stream stream;
    Mapping mapping;
    bool window = false;
    std::shared_ptr<Placement> placement = std::make_shared<Placement>();
    uint32_t fps = 30;
    int fd = -1;  // the writing end of the grabber's input
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> handed_on{0};  // pictures written whole to the grabber
    std::thread pump;
    mutable std::mutex ended_mutex;
    std::optional<std::string> ended;  // why the desktop's picture ended before the stop

    void end(std::string why) {
        std::lock_guard lock(ended_mutex);
        if (!ended) ended = std::move(why);
    }

    // The sharing ends with the take, so the desktop's indicator goes off. The stream is let go
    // only once the desktop has ended it: a session started next never meets the old node.
    ~Feed() {
        stop.store(true);
        if (pump.joinable()) pump.join();
        if (fd >= 0) ::close(fd);
        session.state.reset();
        if (stream.state) pipewire::wait_gone(stream, 2s);
        pipewire::disconnect(stream);
    }
};

namespace {

constexpr std::string_view ended_text = "the desktop ended the screen sharing";
// A stream paused this long has been stopped by the desktop; a renegotiation pauses it for less.
constexpr auto left_for_good = 1s;

// Hands the newest picture to the grabber at the recording's rate: a still screen sends a frame
// now and then, the movie still gets one every step. A step the grabber was too busy to take is
// left out, as x11grab leaves one out: the grabber stamps a picture when it reads it, so one
// left waiting in the pipe would show an earlier moment than its time. The first waits all the
// same, while the grabber starts; the grabber leaves it out.
void run_pump(Feed& f) {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

    const Mapping& m = f.mapping;
    const size_t row = size_t(m.crop_width) * 4;
    std::vector<uint8_t> out(row * m.crop_height, 0);
    pipewire::Frame frame;
    pipewire::Region region;
    uint64_t seen = 0;
    const auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / f.fps));
    auto next = std::chrono::steady_clock::now();
    // Steps missed while the grabber was busy are skipped whole: a frame sent at once after a
    // late one would reach it too close to that one and be left out there anyway.
    auto next_step = [&] {
        next += step;
        const auto now = std::chrono::steady_clock::now();
        while (next <= now) next += step;
        std::this_thread::sleep_until(next);
    };
    while (!f.stop.load()) {
        // The desktop's end of the sharing ends the grab: the take keeps what came before.
        if (auto failed = pipewire::failure(f.stream)) {
            f.end(*failed);
            break;
        }
        const auto paused = pipewire::paused_for(f.stream);
        if (portal::closed(f.session) || (paused && *paused >= left_for_good)) {
            f.end(std::string(ended_text));
            break;
        }
        // A paused stream hands on nothing, so the movie never shows a picture the desktop no
        // longer sends.
        if (paused) {
            next = std::chrono::steady_clock::now() + step;
            std::this_thread::sleep_until(next);
            continue;
        }
        if (int waiting = 0; ::ioctl(f.fd, FIONREAD, &waiting) == 0 && waiting > 0) {
            next_step();
            continue;
        }
        if (pipewire::newest(f.stream, frame, region, seen)) {
            if (f.window) {
                // A window is taken afresh from each frame: where its crop says, what it drew
                // there, placed whole in the take's size however it was maximised or made smaller.
                const Part shared{region.x, region.y, region.width, region.height};
                const Part part = drawn(frame.pixels, frame.width, frame.height, shared).value_or(shared);
                const Part to = place(frame.pixels, frame.width, frame.height, part, out, m.crop_width, m.crop_height);
                if (to.width > 0 && to.height > 0) {
                    std::lock_guard lock(f.placement->mutex);
                    f.placement->from = part;
                    f.placement->to = to;
                }
            } else {
                // A monitor is cropped to the area.
                const int x = m.crop_x, y = m.crop_y;
                const uint32_t w = std::min<uint32_t>(m.crop_width, frame.width > uint32_t(x) ? frame.width - uint32_t(x) : 0);
                const uint32_t h = std::min<uint32_t>(m.crop_height, frame.height > uint32_t(y) ? frame.height - uint32_t(y) : 0);
                for (uint32_t r = 0; r < h; ++r)
                    std::memcpy(out.data() + r * row,
                                frame.pixels.data() + (size_t(y) + r) * frame.width * 4 + size_t(x) * 4, size_t(w) * 4);
            }
        }
        if (!write_all(f.fd, out.data(), out.size(), f.stop)) break;
        ++f.handed_on;
        next_step();
    }
    ::close(std::exchange(f.fd, -1));
}

}  // namespace

base::Result<Mapping> map(std::optional<std::pair<int, int>> position, std::optional<std::pair<int, int>> logical_size,
                          uint32_t frame_width, uint32_t frame_height, const std::optional<Area>& area) {
    Mapping m;
    if (position) {
        m.origin_x = position->first;
        m.origin_y = position->second;
    }
    m.scale = logical_size && logical_size->first > 0 ? double(frame_width) / logical_size->first : 1.0;
    if (!(m.scale > 0)) m.scale = 1;
    m.crop_width = frame_width;
    m.crop_height = frame_height;
    if (!area) return m;
    DisplayInfo shown{m.origin_x, m.origin_y, frame_width / m.scale, frame_height / m.scale, 0, false};
    Area clipped = TRY(frame::clip(*area, shown));
    const double left = std::round((clipped.x - m.origin_x) * m.scale), top = std::round((clipped.y - m.origin_y) * m.scale);
    m.crop_x = int(left);
    m.crop_y = int(top);
    m.crop_width = uint32_t(std::min(std::round(clipped.width * m.scale), double(frame_width) - left));
    m.crop_height = uint32_t(std::min(std::round(clipped.height * m.scale), double(frame_height) - top));
    return m;
}

std::optional<Take::ShareToken> share_token(const Feed& feed) {
    if (!feed.session.restore_token) return std::nullopt;
    return Take::ShareToken{feed.window, *feed.session.restore_token};
}

std::optional<std::string> unrecorded(const Feed& feed) {
    if (feed.session.cursor_mode == portal::cursor_embedded)
        return "On this desktop the pointer is part of the picture and clicks can't be recorded, so this take's pointer "
               "can't be redrawn and it has no clicks.";
    // A window's stream tells the pointer only while it is over the window.
    if (feed.window || pipewire::tells_pointer(feed.stream))
        return "Clicks can't be recorded on this desktop, so this take has none.";
    return "Neither clicks nor the pointer's places can be recorded on this desktop, so this take has neither.";
}

uint64_t handed_on(const Feed& feed) { return feed.handed_on.load(); }

std::optional<std::string> ended(const Feed& feed) {
    std::lock_guard lock(feed.ended_mutex);
    return feed.ended;
}

base::Result<Active> start(const fs::path& folder, const Options& options, Events events,
                                std::function<void()> ended) {
    auto ffmpeg = ffmpeg::screen_ffmpeg();
    if (!ffmpeg) return base::fail("Recording to a file needs ffmpeg.");
    SoundChoice sound = TRY(choose_sound(options));

    const bool window = std::holds_alternative<source::Window>(options.source);
    portal::Ask ask;
    ask.source_type = window ? portal::window_source : portal::monitor_source;
    ask.given_up = options.stop_asked;
    std::optional<Area> area;
    if (auto* picked = std::get_if<Area>(&options.source)) area = *picked;
    // An area takes the token of the monitor it lies on, when this run has one.
    const auto known = token_for(ask.source_type, area);
    ask.restore_token = area && known ? known : options.restore_token ? options.restore_token : known;
    // A token that failed is never asked with again, in this run or, once told, in any other.
    ask.token_failed = [events](const std::string& token) {
        drop_token(token);
        events->push(event::ShareTokenFailed{token});
    };
    auto feed = std::make_shared<Feed>();
    auto opened = portal::open(ask);
    // A token shares the monitor it was given for: an area elsewhere is asked for in the dialog.
    if (opened && area && ask.restore_token) {
        const auto monitor = monitor_of(opened->stream);
        if (monitor && !holds(*monitor, *area)) {
            keep_token(ask.source_type, *opened);
            opened->state.reset();  // closed
            ask.restore_token.reset();
            opened = portal::open(ask);
        }
    }
    if (!opened) return std::unexpected(opened.error());
    feed->session = std::move(*opened);
    keep_token(ask.source_type, feed->session);
    feed->window = window;
    feed->fps = std::max<uint32_t>(options.fps, 1);
    feed->stream = TRY(pipewire::connect(std::exchange(feed->session.pipewire_fd, -1), feed->session.stream.node));
    // A desktop that draws in software on a busy computer can take seconds over its first frame.
    if (!pipewire::wait_first(feed->stream, 10s)) {
        if (auto failed = pipewire::failure(feed->stream)) return base::fail("Can't record the screen: " + *failed + ".");
        return base::fail("Can't record the screen: the desktop's screen sharing sent no picture.");
    }
    pipewire::Frame first;
    pipewire::Region region;
    uint64_t seen = 0;
    pipewire::newest(feed->stream, first, region, seen);
    const auto& shared = feed->session.stream;
    if (window) {
        // Only what the window drew: its shadow's transparent room would be recorded black.
        // GNOME offers no format with opacity, yet leaves it in the fourth byte; a picture with
        // no opaque pixel there tells nothing, and the whole region is kept.
        // Its first frame sets the take's size.
        Part part{region.x, region.y, region.width, region.height};
        if (auto opaque = drawn(first.pixels, first.width, first.height, part)) part = *opaque;
        feed->mapping = {0, 0, 1, part.x, part.y, part.width, part.height};
        feed->placement->from = part;
        feed->placement->to = {0, 0, part.width, part.height};
    } else {
        feed->mapping = TRY(map(shared.position, shared.size, first.width, first.height, area));
    }
    const Mapping& m = feed->mapping;
    if (m.crop_width < 2 || m.crop_height < 2) return base::fail("The area is too small to record.");
    auto size = frame::pixel_size(m.crop_width, m.crop_height, 1, options.max_width);

    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
        return base::fail("Can't record the screen: no pipe to the encoder (" + std::string(std::strerror(errno)) + ").");
    (void)::fcntl(pipe_ends[1], F_SETPIPE_SZ, 1 << 20);
    (void)::fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK);
    feed->fd = pipe_ends[1];

    ffmpeg::Picture picture;
    picture.width = m.crop_width;
    picture.height = m.crop_height;
    picture.out_width = size.width;
    picture.out_height = size.height;
    picture.fps = feed->fps;
    picture.hevc = options.hevc;
    picture.fed = ffmpeg::Picture::Fed{pipe_ends[0], first.rgb};

    Active a;
    a.folder = folder;
    a.rect = {m.origin_x + m.crop_x / m.scale, m.origin_y + m.crop_y / m.scale, m.crop_width / m.scale,
              m.crop_height / m.scale};
    a.width = size.width;
    a.height = size.height;
    a.fps = picture.fps;
    a.trim_start = options.trim_start;
    // The pointer's places as the stream tells them; no desktop tells its clicks.
    // The stream says when the pointer is off its picture (off the window, or on another
    // monitor): it is logged as leaving there, as X11's places off the picture are, so no cursor
    // stands at the edge while it is away. A pointer away before it ever came is placed left of
    // the picture.
    auto journal = pointer_journal::open(folder, a.rect, a.trim_start);
    // A window's places follow where its picture was put.
    std::shared_ptr<Placement> placement = window ? feed->placement : nullptr;
    a.logger = pointer::Logger::start([stream = feed->stream, m, rect = a.rect, placement] {
        return pointer::Reader([stream, m, rect, placement]() -> std::optional<PointerState> {
            auto p = pipewire::pointer(stream);
            const bool away = pipewire::pointer_away(stream);
            if (!p && !away) return std::nullopt;
            PointerState s;
            s.x = p ? m.origin_x + p->x / m.scale : rect.x - 1;
            s.y = p ? m.origin_y + p->y / m.scale : rect.y;
            if (p && placement) {
                std::lock_guard lock(placement->mutex);
                const Part& from = placement->from;
                const Part& to = placement->to;
                s.x = rect.x + to.x + (p->x - from.x) * to.width / from.width;
                s.y = rect.y + to.y + (p->y - from.y) * to.height / from.height;
            }
            s.away = away;
            return s;
        });
    }, pointer_journal::keeper(journal));

    // The sound is written apart from the same time 0, as on X11: a sound input that is slow to
    // open or a sound server that stands still never holds the picture. The recorders start
    // ahead of it, as on X11; where the grab starts later still, the take's time 0 moves to its
    // first frame, and the sound and the pointer go with it.
    const auto zero = ffmpeg::time_zero(start_lead);
    ffmpeg::WriterSpec main;
    main.ffmpeg = *ffmpeg;
    main.picture = picture;
    main.file = folder / "screen.mov";
    main.zero = zero;
    if (journal) pointer_journal::video_start(*journal, zero.steady);
    // Told again once the first frame moves it, so a recovered take's pointer keeps to its picture.
    std::function<void(Instant)> zero_moved;
    if (journal) zero_moved = [journal](Instant at) { pointer_journal::video_start(*journal, at); };
    auto recording = Recording::start(main, events, std::move(ended), sound.absent, std::move(zero_moved));
    ::close(pipe_ends[0]);
    if (!recording) {
        pointer_journal::remove(folder);
        return std::unexpected(recording.error());
    }
    a.main = std::move(*recording);
    a.ffmpeg = *ffmpeg;
    feed->pump = std::thread([f = feed.get()] { run_pump(*f); });
    a.feed = std::move(feed);
    start_sound(a, sound, zero);
    return a;
}

}  // namespace quillora_capture::wayland
