/*
 * Tabulates a scene's frames and writes the table as JSON. Scene::track first has frame_count
 * accept the duration and rate, then takes the constant members from track_header, and only then
 * sizes the table and fills it through write_frame. to_json writes the members in a fixed order
 * and leaves the numbers to append_frames, which reuses the text of a value that repeats in its
 * column. The layout of track_stride numbers per frame ties write_frame, Scene::track and
 * append_frames together, so a new column has to be added to all readers at once.
 */
#include "render/track.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/json_write.h"
#include "base/numbers.h"

namespace quillora_render {
namespace {

// A longer recording is a damaged document: its table alone would exhaust memory.
constexpr double longest_recording = 24 * 60 * 60;
// Likewise for the frame count: a day at 60 frames per second.
constexpr double most_frames = longest_recording * 60;

// The text of a column's previous number: a held zoom, a resting pointer and an absent cursor
// or ring repeat from frame to frame, and formatting is most of the writing.
struct Column {
    uint32_t bits = 0;
    std::string text;
};

// Comparing bits rather than floats keeps 0.0 and −0.0 apart, which are equal as floats, and lets
// a repeated NaN reuse its text. The empty text marks a column not used yet: its initial bits are
// those of 0.0, so without that check a leading zero would be written as nothing.
void append_cached(std::string& out, Column& column, float v) {
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    if (column.text.empty() || bits != column.bits) {
        column.bits = bits;
        column.text.clear();
        base::json::append_f32(column.text, v);
    }
    out += column.text;
}

}  // namespace

// The caller provides room for track_stride floats. The viewport's height is left out; its width
// stands for the size.
void write_frame(float* out, const Frame& f) {
    const Cursor c = f.cursor.value_or(Cursor{});
    const Ring r = f.ring.value_or(Ring{});
    const float numbers[track_stride] = {
        f.viewport.x, f.viewport.y, f.viewport.w, c.x, c.y, c.height, c.opacity, r.x, r.y, r.radius, r.opacity,
    };
    std::copy(numbers, numbers + track_stride, out);
}

void append_frames(std::string& out, const float* numbers, size_t count) {
    // The cache starts empty in each call and i % track_stride picks the column, so numbers must
    // begin at a frame's first value. No comma is written before the first number or after the
    // last; a caller joining several pieces adds its own.
    Column columns[track_stride];
    for (size_t i = 0; i < count; ++i) {
        if (i) out += ',';
        append_cached(out, columns[i % track_stride], numbers[i]);
    }
}

base::Result<size_t> frame_count(double duration, double fps) {
    // A NaN duration passes this comparison and ends up as one frame below.
    if (duration > longest_recording) {
        return base::fail("The recording is too long to preview: its document claims more than 24 hours.");
    }
    // Written as a negation so that NaN, which fails any comparison, is refused too.
    if (!(fps > 0 && std::isfinite(fps))) {
        return base::fail("The preview frame rate must be a positive number.");
    }
    // Rounding up makes the last frame fall at or after the end: 10.01 s at 30 fps gives 301
    // steps, the last at 10.03 s.
    const double steps = std::ceil(fps * duration);
    // The limit is 5,184,000 steps; at 11 floats of 4 bytes each, such a table takes about 228 MB.
    if (steps > most_frames) {
        return base::fail("The preview track would hold more frames than a day at 60 frames per second.");
    }
    // The extra one is the frame at time 0, so a zero or negative duration still yields a frame
    // and the table is never empty.
    return (steps > 0 ? base::num::saturate<size_t>(steps) : 0) + 1;
}

Track track_header(const Scene& scene, uint32_t width, uint32_t height, double fps) {
    const auto& project = scene.project;
    Track track;
    track.fps = fps;
    track.width = width;
    track.height = height;
    // Card, radius and shadow are stored once for the whole track, with the frame at 0 s supplying
    // them.
    const Frame first = scene.frame(width, height, 0.0);
    track.content = first.content;
    track.radius = first.radius;
    track.shadow = first.shadow;
    track.skips = project.timeline().skips(project.duration);
    track.speed = project.effective_speed();
    track.duration = project.video_duration();
    return track;
}

base::Result<Track> Scene::track(uint32_t width, uint32_t height, double fps) const {
    // A refusal returns here, before anything is allocated.
    const size_t count = TRY(frame_count(project.duration, fps));
    Track track = track_header(*this, width, height, fps);
    // Sized in full beforehand, so that each frame is written in place at its own offset. The time
    // comes from the index rather than a running sum, which would gather rounding errors.
    track.frames.resize(count * track_stride);
    for (size_t i = 0; i < count; ++i)
        write_frame(&track.frames[i * track_stride], frame(width, height, static_cast<double>(i) / fps));
    return track;
}

std::string to_json(const Track& track) {
    using base::json::append_f32;
    using base::json::append_f64;
    std::string out;
    // The frame numbers dominate; few need more than eleven characters with their comma.
    out.reserve(256 + track.skips.size() * 48 + track.frames.size() * 12);
    out += "{\"fps\":";
    append_f64(out, track.fps);
    out += ",\"width\":";
    out += std::to_string(track.width);
    out += ",\"height\":";
    out += std::to_string(track.height);
    out += ",\"content\":{\"x\":";
    append_f32(out, track.content.x);
    out += ",\"y\":";
    append_f32(out, track.content.y);
    out += ",\"w\":";
    append_f32(out, track.content.w);
    out += ",\"h\":";
    append_f32(out, track.content.h);
    out += "},\"radius\":";
    append_f32(out, track.radius);
    out += ",\"shadow\":";
    // The key is written even without a shadow, so the object has the same keys either way.
    if (track.shadow) {
        out += "{\"dy\":";
        append_f32(out, track.shadow->dy);
        out += ",\"sigma\":";
        append_f32(out, track.shadow->sigma);
        out += ",\"alpha\":";
        append_f32(out, track.shadow->alpha);
        out += '}';
    } else {
        out += "null";
    }
    out += ",\"skips\":[";
    for (size_t i = 0; i < track.skips.size(); ++i) {
        out += i ? ",[" : "[";
        append_f64(out, track.skips[i].first);
        out += ',';
        append_f64(out, track.skips[i].second);
        out += ']';
    }
    out += "],\"speed\":";
    append_f64(out, track.speed);
    out += ",\"duration\":";
    append_f64(out, track.duration);
    out += ",\"ripple_stroke\":";
    append_f32(out, track.ripple_stroke);
    out += ",\"frames\":[";
    append_frames(out, track.frames.data(), track.frames.size());
    out += "]}";
    return out;
}

}  // namespace quillora_render
