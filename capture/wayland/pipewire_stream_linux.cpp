/*
 * Receives a desktop's video over PipeWire and keeps the newest picture, with the pointer's place,
 * for other threads to copy. connect starts a thread loop and offers formats; from then on the
 * library calls the handlers on that loop's thread, and they write into one StreamState. The
 * reading functions run on the caller's thread and meet the handlers at the state's mutex and
 * condition variable. A successful connect doesn't mean a picture has come: wait_first waits for
 * that. The state lives as long as a Stream handle holds it.
 */
#include "capture/wayland/pipewire_stream_linux.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/utils/result.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace quillora_capture::wayland::pipewire {

namespace {

// Room for a pointer bitmap of up to 1024 × 1024 pixels beside its place, as desktops offer.
constexpr size_t cursor_meta_size(uint32_t side) {
    // The bitmap takes 4 bytes a pixel: a side of 64 adds 16384 bytes to the two headers, a side
    // of 1024 adds 4194304.
    return sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + size_t(side) * side * 4;
}

void init_once() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

}  // namespace

// Everything one stream owns. The fields below the mutex are shared with the reading threads and
// written under it. The listeners are given this object's bare address, so it must not move.
struct StreamState {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook core_listener{};
    spa_hook stream_listener{};
    int fd = -1;

    std::mutex mutex;
    std::condition_variable changed;
    spa_video_info_raw format{};
    bool formatted = false;
    Frame frame;
    Region region;
    uint64_t count = 0;
    std::optional<Pointer> pointer;
    bool told_pointer = false;
    bool pointer_away = false;  // the stream said the pointer is not over its picture
    bool streaming = false;
    bool ever_streamed = false;
    // Since when a stream that had streamed stands paused.
    std::optional<std::chrono::steady_clock::time_point> paused_since;
    std::optional<std::string> failure;

    // Keeps only the first reason: an error followed by the stream turning unconnected still
    // reports the error. It takes the mutex, so the caller must not hold it.
    void fail(std::string text) {
        {
            std::lock_guard lock(mutex);
            if (!failure) failure = std::move(text);
        }
        changed.notify_all();
    }

    ~StreamState() {
        // The loop is stopped first, so no handler runs on the state while it is taken apart.
        // Stopping waits for the thread to end, so the last handle must not be dropped on the
        // loop's own thread or with the loop locked.
        if (loop) pw_thread_loop_stop(loop);
        if (stream) pw_stream_destroy(stream);
        // A connected core owns the descriptor and closes it on disconnect; closing it here too
        // could hit an unrelated file that has got the same number since.
        if (core) pw_core_disconnect(core);
        else if (fd >= 0) ::close(fd);
        if (context) pw_context_destroy(context);
        if (loop) pw_thread_loop_destroy(loop);
    }
};

namespace {

void on_core_error(void* data, uint32_t id, int, int res, const char* message) {
    if (id != PW_ID_CORE) return;
    auto* s = static_cast<StreamState*>(data);
    s->fail("the desktop's screen-sharing stream failed (" + std::string(message ? message : spa_strerror(res)) + ")");
}

const pw_core_events core_events = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.error = on_core_error;
    return e;
}();

// Both calls of fail stand outside the locked block, because fail takes the same mutex and it
// isn't recursive.
void on_state_changed(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto* s = static_cast<StreamState*>(data);
    if (state == PW_STREAM_STATE_ERROR)
        s->fail("the desktop's screen-sharing stream failed (" + std::string(error ? error : "no reason given") + ")");
    {
        std::lock_guard lock(s->mutex);
        s->streaming = state == PW_STREAM_STATE_STREAMING;
        if (s->streaming) {
            s->ever_streamed = true;
            s->paused_since.reset();
        } else if (state == PW_STREAM_STATE_PAUSED && s->ever_streamed && !s->paused_since) {
            // A stream passes through the paused state before it first streams, which is no pause
            // to report, and a repeated paused event must not restart the clock.
            s->paused_since = std::chrono::steady_clock::now();
        }
    }
    s->changed.notify_all();
    if (state == PW_STREAM_STATE_UNCONNECTED) s->fail("the desktop ended the screen sharing");
}

void on_param_changed(void* data, uint32_t id, const spa_pod* param) {
    auto* s = static_cast<StreamState*>(data);
    if (!param || id != SPA_PARAM_Format) return;
    uint32_t media_type = 0, media_subtype = 0;
    if (spa_format_parse(param, &media_type, &media_subtype) < 0) return;
    if (media_type != SPA_MEDIA_TYPE_video || media_subtype != SPA_MEDIA_SUBTYPE_raw) return;
    spa_video_info_raw raw{};
    if (spa_format_video_raw_parse(param, &raw) < 0) return;
    {
        std::lock_guard lock(s->mutex);
        s->format = raw;
        s->formatted = true;
    }

    // The pods are built inside this stack buffer and params only points into it, so it must last
    // until the update call.
    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    const spa_pod* params[4];
    // Plain memory: without a GPU there is no other kind, and it is what a copy needs.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
    params[3] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Cursor),
        SPA_PARAM_META_size,
        SPA_POD_CHOICE_RANGE_Int(int(cursor_meta_size(64)), int(cursor_meta_size(1)), int(cursor_meta_size(1024)))));
    pw_stream_update_params(s->stream, params, 4);
}

// Runs on the loop's thread, the one that also writes the format, so it reads the format without
// the mutex. A buffer it can't use leaves the last frame, its region and the count as they were.
void take_picture(StreamState& s, spa_buffer* buf) {
    const spa_data& d = buf->datas[0];
    if (!d.data || !d.chunk || d.chunk->size == 0 || (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED)) return;
    const uint32_t width = s.format.size.width, height = s.format.size.height;
    if (width == 0 || height == 0) return;
    const uint32_t row = width * 4;
    const uint32_t stride = d.chunk->stride > 0 ? uint32_t(d.chunk->stride) : row;
    // The floor of 1 avoids a division by zero when maxsize is 0; the check that follows then
    // turns such a buffer away.
    const size_t offset = d.chunk->offset % std::max<uint32_t>(d.maxsize, 1);
    // The last row needs only its pixels, not the padding: 1920 × 1080 with a stride of 8192 takes
    // 8192 × 1079 + 7680 = 8846848 bytes, not 8847360.
    if (stride < row || offset + size_t(stride) * (height - 1) + row > d.maxsize) return;
    const auto* from = static_cast<const uint8_t*>(d.data) + offset;
    Region region{0, 0, width, height};
    if (auto* crop = static_cast<spa_meta_region*>(spa_buffer_find_meta_data(buf, SPA_META_VideoCrop, sizeof(spa_meta_region)));
        crop && spa_meta_region_is_valid(crop)) {
        const auto& r = crop->region;
        // Added up in 64 bits, so a huge size can't wrap round and seem to fit. A crop that
        // reaches outside the frame is ignored whole, and the region stays the full frame.
        if (r.position.x >= 0 && r.position.y >= 0 && uint64_t(r.position.x) + r.size.width <= width &&
            uint64_t(r.position.y) + r.size.height <= height)
            region = {r.position.x, r.position.y, r.size.width, r.size.height};
    }
    const bool rgb = s.format.format == SPA_VIDEO_FORMAT_RGBx || s.format.format == SPA_VIDEO_FORMAT_RGBA;
    const bool alpha = s.format.format == SPA_VIDEO_FORMAT_RGBA || s.format.format == SPA_VIDEO_FORMAT_BGRA;
    {
        // Picture, region and count change under one lock, so newest can't pair a frame with
        // another one's region.
        std::lock_guard lock(s.mutex);
        s.frame.width = width;
        s.frame.height = height;
        s.frame.rgb = rgb;
        s.frame.alpha = alpha;
        s.frame.pixels.resize(size_t(row) * height);
        for (uint32_t y = 0; y < height; ++y) std::memcpy(s.frame.pixels.data() + size_t(y) * row, from + size_t(y) * stride, row);
        s.region = region;
        ++s.count;
    }
    s.changed.notify_all();
}

void on_process(void* data) {
    auto* s = static_cast<StreamState*>(data);
    // Only the newest matters; older ones go straight back.
    pw_buffer* newest = nullptr;
    while (pw_buffer* next = pw_stream_dequeue_buffer(s->stream)) {
        // Every buffer taken out must be queued again, or the stream runs out of buffers to fill.
        if (newest) pw_stream_queue_buffer(s->stream, newest);
        newest = next;
    }
    if (!newest) return;
    spa_buffer* buf = newest->buffer;
    if (auto* cursor = static_cast<spa_meta_cursor*>(spa_buffer_find_meta_data(buf, SPA_META_Cursor, sizeof(spa_meta_cursor)))) {
        std::lock_guard lock(s->mutex);
        // An id of 0 says the pointer is not over the stream's picture; its last place is kept.
        if (spa_meta_cursor_is_valid(cursor)) {
            s->pointer = Pointer{double(cursor->position.x), double(cursor->position.y)};
            s->told_pointer = true;
            s->pointer_away = false;
        } else {
            s->pointer_away = true;
        }
    }
    // The cursor's lock ended with its block, as take_picture locks the same mutex. The copy must
    // be done before the buffer is queued, since the desktop may overwrite it from then on.
    take_picture(*s, buf);
    pw_stream_queue_buffer(s->stream, newest);
}

const pw_stream_events stream_events = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = on_state_changed;
    e.param_changed = on_param_changed;
    e.process = on_process;
    return e;
}();

}  // namespace

base::Result<Stream> connect(int fd, uint32_t node) {
    init_once();
    auto s = std::make_shared<StreamState>();
    s->fd = fd;
    s->loop = pw_thread_loop_new("quillora-pipewire", nullptr);
    if (!s->loop) return base::fail("Can't share the screen: PipeWire's thread doesn't start.");
    s->context = pw_context_new(pw_thread_loop_get_loop(s->loop), nullptr, 0);
    if (!s->context) return base::fail("Can't share the screen: PipeWire doesn't start.");
    if (pw_thread_loop_start(s->loop) < 0) return base::fail("Can't share the screen: PipeWire's thread doesn't start.");

    pw_thread_loop_lock(s->loop);
    s->core = pw_context_connect_fd(s->context, fd, nullptr, 0);
    if (!s->core) {
        // Unlocked before returning, as the return destroys the state, whose destructor waits for
        // the loop's thread to end; that thread may itself be waiting for this lock.
        pw_thread_loop_unlock(s->loop);
        return base::fail("Can't share the screen: the desktop's PipeWire doesn't answer.");
    }
    pw_core_add_listener(s->core, &s->core_listener, &core_events, s.get());
    s->stream = pw_stream_new(s->core, "Quillora",
                              pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!s->stream) {
        pw_thread_loop_unlock(s->loop);
        return base::fail("Can't share the screen: the PipeWire stream can't be made.");
    }
    // Listening starts before the stream connects, so the first state and format events aren't
    // missed.
    pw_stream_add_listener(s->stream, &s->stream_listener, &stream_events, s.get());

    uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    spa_rectangle size_default{1920, 1080}, size_min{1, 1}, size_max{16384, 16384};
    spa_fraction rate_default{60, 1}, rate_min{0, 1}, rate_max{1000, 1};
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        // Opacity first: a window's stream holds the transparent room round what it drew, which
        // only the opacity tells apart from black.
        SPA_POD_CHOICE_ENUM_Id(5, SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBA,
                               SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_RGBx),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size_default, &size_min, &size_max),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&rate_default, &rate_min, &rate_max)));
    // No real-time flag is given, so on_process runs on the loop's thread, where it may lock and
    // allocate. Success means only that connecting has begun; the format is agreed later, in
    // on_param_changed.
    int r = pw_stream_connect(s->stream, PW_DIRECTION_INPUT, node,
                              pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params, 1);
    pw_thread_loop_unlock(s->loop);
    if (r < 0) return base::fail("Can't share the screen: the PipeWire stream doesn't connect (" + std::string(spa_strerror(r)) + ").");
    return Stream{s};
}

// Only the latest picture is kept: if three arrive after a call that left seen at 4, the next call
// sets it to 7 and copies the last of them. With nothing new, into and region are untouched.
bool newest(const Stream& stream, Frame& into, Region& region, uint64_t& seen) {
    auto& s = *stream.state;
    std::lock_guard lock(s.mutex);
    if (s.count == seen) return false;
    seen = s.count;
    into.width = s.frame.width;
    into.height = s.frame.height;
    into.rgb = s.frame.rgb;
    into.alpha = s.frame.alpha;
    into.pixels = s.frame.pixels;
    region = s.region;
    return true;
}

bool wait_first(const Stream& stream, std::chrono::milliseconds limit) {
    auto& s = *stream.state;
    std::unique_lock lock(s.mutex);
    // A failure ends the wait early, but a picture that came before it still counts as success.
    return s.changed.wait_for(lock, limit, [&] { return s.count > 0 || s.failure.has_value(); }) && s.count > 0;
}

std::optional<Pointer> pointer(const Stream& stream) {
    std::lock_guard lock(stream.state->mutex);
    // The place stays after the pointer has left the picture; pointer_away tells whether it still
    // holds.
    return stream.state->pointer;
}

bool tells_pointer(const Stream& stream) {
    std::lock_guard lock(stream.state->mutex);
    return stream.state->told_pointer;
}

bool pointer_away(const Stream& stream) {
    std::lock_guard lock(stream.state->mutex);
    return stream.state->pointer_away;
}

std::optional<std::string> failure(const Stream& stream) {
    std::lock_guard lock(stream.state->mutex);
    return stream.state->failure;
}

// Only a new streaming state clears the mark, so the time keeps growing if the stream fails while
// paused.
std::optional<std::chrono::steady_clock::duration> paused_for(const Stream& stream) {
    std::lock_guard lock(stream.state->mutex);
    if (!stream.state->paused_since) return std::nullopt;
    return std::chrono::steady_clock::now() - *stream.state->paused_since;
}

// Answers true at once for a stream that hasn't begun to stream, as for one that stopped or
// failed.
bool wait_gone(const Stream& stream, std::chrono::milliseconds limit) {
    auto& s = *stream.state;
    std::unique_lock lock(s.mutex);
    return s.changed.wait_for(lock, limit, [&] { return !s.streaming || s.failure.has_value(); });
}

uint64_t pictures(const Stream& stream) {
    std::lock_guard lock(stream.state->mutex);
    return stream.state->count;
}

// Other copies of the handle keep the stream running. This one is empty afterwards and must not be
// given to the functions above.
void disconnect(Stream& stream) { stream.state.reset(); }

}  // namespace quillora_capture::wayland::pipewire
