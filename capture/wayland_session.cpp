#include "capture/wayland_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "capture/frame.h"
#include "capture/pipewire_stream_linux.h"
#include "capture/portal_linux.h"
#include "capture/session.h"

namespace quillora_capture::wayland {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A new session opened right after the last one closed got no frames (PipeWire handed the old
// stream's numbers to the new one): the last one is closed only once the next has started.
std::mutex lingering_mutex;
std::optional<portal::Session> lingering;

void linger(portal::Session session) {
    std::lock_guard lock(lingering_mutex);
    lingering = std::move(session);
}

void close_lingering() {
    std::optional<portal::Session> old;
    {
        std::lock_guard lock(lingering_mutex);
        old = std::move(lingering);
        lingering.reset();
    }
}

// The desktop's restore tokens for this run, by kind of source.
std::mutex tokens_mutex;
std::map<uint32_t, std::string> tokens;

std::optional<std::string> token_for(uint32_t source_type) {
    std::lock_guard lock(tokens_mutex);
    auto it = tokens.find(source_type);
    if (it == tokens.end()) return std::nullopt;
    return it->second;
}

void keep_token(uint32_t source_type, const std::optional<std::string>& token) {
    std::lock_guard lock(tokens_mutex);
    if (token) tokens[source_type] = *token;
    else tokens.erase(source_type);
}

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

}  // namespace

struct Feed {
    portal::Session session;
    pipewire::Stream stream;
    Mapping mapping;
    bool window = false;
    uint32_t fps = 30;
    int fd = -1;  // the writing end of the grabber's input
    std::atomic<bool> stop{false};
    std::thread pump;

    ~Feed() {
        stop.store(true);
        if (pump.joinable()) pump.join();
        if (fd >= 0) ::close(fd);
        pipewire::disconnect(stream);
        if (session.state) linger(std::move(session));
    }
};

namespace {

// Hands the newest picture to the grabber at the recording's rate: a still screen sends a frame
// now and then, the movie still gets one every step. A step the grabber was too busy to take is
// left out, as x11grab leaves one out.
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
    while (!f.stop.load()) {
        if (pipewire::failure(f.stream)) break;  // the grab ends: the take keeps what came before
        if (pipewire::newest(f.stream, frame, region, seen)) {
            // A window comes at the top-left of a larger frame, where its crop says; a monitor
            // is cropped to the area.
            int x = f.window ? region.x : m.crop_x, y = f.window ? region.y : m.crop_y;
            uint32_t w = f.window ? std::min(region.width, m.crop_width) : m.crop_width;
            uint32_t h = f.window ? std::min(region.height, m.crop_height) : m.crop_height;
            w = std::min<uint32_t>(w, frame.width > uint32_t(x) ? frame.width - uint32_t(x) : 0);
            h = std::min<uint32_t>(h, frame.height > uint32_t(y) ? frame.height - uint32_t(y) : 0);
            for (uint32_t r = 0; r < h; ++r)
                std::memcpy(out.data() + r * row, frame.pixels.data() + (size_t(y) + r) * frame.width * 4 + size_t(x) * 4,
                            size_t(w) * 4);
        }
        if (!write_all(f.fd, out.data(), out.size(), f.stop)) break;
        // Steps missed while the grabber was busy are skipped whole: a frame sent at once after
        // a late one would reach it too close to that one and be left out there anyway.
        next += step;
        const auto now = std::chrono::steady_clock::now();
        while (next <= now) next += step;
        std::this_thread::sleep_until(next);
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
    if (pipewire::tells_pointer(feed.stream)) return "Clicks can't be recorded on this desktop, so this take has none.";
    return "Neither clicks nor the pointer's places can be recorded on this desktop, so this take has neither.";
}

base::Result<x11::Active> start(const fs::path& folder, const Options& options, Events events,
                                std::function<void()> ended) {
    auto ffmpeg = platform::screen_ffmpeg();
    if (!ffmpeg) return base::fail("Recording to a file needs ffmpeg.");
    x11::SoundChoice sound = TRY(x11::choose_sound(options));

    const bool window = std::holds_alternative<source::Window>(options.source);
    portal::Ask ask;
    ask.source_type = window ? portal::window_source : portal::monitor_source;
    ask.restore_token = options.restore_token ? options.restore_token : token_for(ask.source_type);
    auto feed = std::make_shared<Feed>();
    feed->session = TRY(portal::open(ask));
    keep_token(ask.source_type, feed->session.restore_token);
    close_lingering();
    feed->window = window;
    feed->fps = std::max<uint32_t>(options.fps, 1);
    feed->stream = TRY(pipewire::connect(std::exchange(feed->session.pipewire_fd, -1), feed->session.stream.node));
    if (!pipewire::wait_first(feed->stream, 5s)) {
        if (auto failed = pipewire::failure(feed->stream)) return base::fail("Can't record the screen: " + *failed + ".");
        return base::fail("Can't record the screen: the desktop's screen sharing sent no picture.");
    }
    pipewire::Frame first;
    pipewire::Region region;
    uint64_t seen = 0;
    pipewire::newest(feed->stream, first, region, seen);
    const auto& shared = feed->session.stream;
    if (window) {
        feed->mapping = {0, 0, 1, region.x, region.y, region.width, region.height};
    } else {
        std::optional<Area> area;
        if (auto* a = std::get_if<Area>(&options.source)) area = *a;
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

    platform::Picture picture;
    picture.width = m.crop_width;
    picture.height = m.crop_height;
    picture.out_width = size.width;
    picture.out_height = size.height;
    picture.fps = feed->fps;
    picture.hevc = options.hevc;
    picture.fed = platform::Picture::Fed{pipe_ends[0], first.rgb};

    x11::Active a;
    a.folder = folder;
    a.rect = {m.origin_x + m.crop_x / m.scale, m.origin_y + m.crop_y / m.scale, m.crop_width / m.scale,
              m.crop_height / m.scale};
    a.width = size.width;
    a.height = size.height;
    a.fps = picture.fps;
    a.trim_start = options.trim_start;
    // The pointer's places as the stream tells them; no desktop tells its clicks.
    a.logger = pointer::Logger::start([stream = feed->stream, m] {
        return pointer::Reader([stream, m]() -> std::optional<platform::PointerState> {
            auto p = pipewire::pointer(stream);
            if (!p) return std::nullopt;
            platform::PointerState s;
            s.x = m.origin_x + p->x / m.scale;
            s.y = m.origin_y + p->y / m.scale;
            return s;
        });
    });

    // The sound is written apart from the same time 0, as on X11: a sound input that is slow to
    // open or a sound server that stands still never holds the picture.
    const auto zero = platform::time_zero();
    platform::WriterSpec main;
    main.ffmpeg = *ffmpeg;
    main.picture = picture;
    main.file = folder / "screen.mov";
    main.zero = zero;
    auto recording = x11::Recording::start(main, events, std::move(ended), sound.absent);
    ::close(pipe_ends[0]);
    if (!recording) return std::unexpected(recording.error());
    a.main = std::move(*recording);
    a.ffmpeg = *ffmpeg;
    feed->pump = std::thread([f = feed.get()] { run_pump(*f); });
    a.feed = std::move(feed);
    x11::start_sound(a, sound, zero);
    return a;
}

}  // namespace quillora_capture::wayland
