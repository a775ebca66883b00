#include "core/events.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/files.h"
#include "base/json_write.h"

namespace quillora_core::events {
namespace {

bool finite(double t, float x, float y) { return std::isfinite(t) && std::isfinite(x) && std::isfinite(y); }
// A click's end, after its place.
constexpr std::string_view left_end = ",\"button\":\"Left\"}", right_end = ",\"button\":\"Right\"}";

}  // namespace

std::optional<Position> position_at(const std::vector<CursorSample>& samples, double t) {
    if (samples.empty()) return std::nullopt;
    // i = the number of samples at or before t.
    const size_t i = static_cast<size_t>(
        std::upper_bound(samples.begin(), samples.end(), t, [](double v, const CursorSample& s) { return v < s.t; }) -
        samples.begin());
    if (i == 0) return Position{samples.front().x, samples.front().y};
    if (i == samples.size()) return Position{samples.back().x, samples.back().y};
    const CursorSample& a = samples[i - 1];
    const CursorSample& b = samples[i];
    const float f = static_cast<float>((t - a.t) / (b.t - a.t));
    return Position{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
}

std::optional<Position> EventLog::cursor_at(double t) const { return position_at(cursor, t); }

namespace {

char* put(char* p, std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

// One record at a time into a small buffer, then one append: the hot loop of an hour's log.
char* write_point(char* p, double t, float x, float y) {
    p = put(p, "{\"t\":");
    p = base::json::write_f64(p, t);
    p = put(p, ",\"x\":");
    p = base::json::write_f32(p, x);
    p = put(p, ",\"y\":");
    return base::json::write_f32(p, y);
}

}  // namespace

namespace {

// Produces the file's text in pieces of about `piece` bytes: each call appends the next one and
// answers false after the last.
struct LogText {
    const EventLog& log;
    size_t piece;
    size_t sample = 0, click = 0;
    int part = 0;  // 0 head, 1 samples, 3 clicks, 4 done
    bool wrote_sample_ = false, wrote_click_ = false;

    bool next(std::string& out) {
        char buf[4 * base::json::number_room + 64];
        const size_t stop = out.size() + piece;
        if (part == 0) out += "{\"cursor\":[", part = 1;
        for (; part == 1 && sample < log.cursor.size() && out.size() < stop; ++sample) {
            const auto& s = log.cursor[sample];
            if (!finite(s.t, s.x, s.y)) continue;
            char* p = buf;
            if (wrote_sample_) *p++ = ',';
            wrote_sample_ = true;
            p = write_point(p, s.t, s.x, s.y);
            *p++ = '}';
            out.append(buf, static_cast<size_t>(p - buf));
        }
        if (part == 1 && sample == log.cursor.size()) out += "],\"clicks\":[", part = 3;
        for (; part == 3 && click < log.clicks.size() && out.size() < stop; ++click) {
            const auto& c = log.clicks[click];
            if (!finite(c.t, c.x, c.y)) continue;
            char* p = buf;
            if (wrote_click_) *p++ = ',';
            wrote_click_ = true;
            p = write_point(p, c.t, c.x, c.y);
            p = put(p, c.button == Button::Left ? left_end : right_end);
            out.append(buf, static_cast<size_t>(p - buf));
        }
        if (part == 3 && click == log.clicks.size()) out += "]}", part = 4;
        return part != 4;
    }
};

}  // namespace

std::string to_json(const EventLog& log) {
    std::string out;
    out.reserve(32 + log.cursor.size() * 60 + log.clicks.size() * 80);
    LogText text{log, SIZE_MAX / 2};
    while (text.next(out)) {
    }
    return out;
}

namespace {

constexpr std::string_view head = "{\"cursor\":[", middle = "],\"clicks\":[", tail = "]}";
// What one record adds to the text, its comma included; nothing for one left out.
size_t sample_size(const CursorSample& s) {
    if (!finite(s.t, s.x, s.y)) return 0;
    char buf[4 * base::json::number_room + 64];
    return static_cast<size_t>(write_point(buf, s.t, s.x, s.y) - buf) + 2;
}
size_t click_size(const Click& c) {
    if (!finite(c.t, c.x, c.y)) return 0;
    char buf[4 * base::json::number_room + 64];
    const std::string_view button = c.button == Button::Left ? left_end : right_end;
    return static_cast<size_t>(write_point(buf, c.t, c.x, c.y) - buf) + button.size() + 1;
}
// Without a first record's comma.
size_t text_size(size_t records, size_t samples, size_t clicks) {
    return head.size() + middle.size() + tail.size() + records - (samples > 0) - (clicks > 0);
}

// Far more than any record's text: a log of fewer records than the bound allows needs no count.
constexpr size_t most_per_record = 4 * base::json::number_room + 64;

bool fits_surely(const EventLog& log, size_t bound) {
    const size_t records = log.cursor.size() + log.clicks.size();
    return records < (bound - std::min(bound, size_t(64))) / most_per_record;
}

// The same moving pointer's sample: not an end, a rest, nor a step into or out of the picture.
constexpr double rest_gap = 0.1;  // seconds between two samples that make the earlier a rest
bool inside(const CursorSample& s) { return s.x >= 0 && s.x <= 1 && s.y >= 0 && s.y <= 1; }
bool needed(const std::vector<CursorSample>& c, size_t i) {
    if (i == 0 || i + 1 == c.size()) return true;
    const auto& a = c[i - 1];
    const auto& s = c[i];
    const auto& b = c[i + 1];
    const bool rest = (a.x == s.x && a.y == s.y) || (b.x == s.x && b.y == s.y) || !(b.t - s.t < rest_gap) ||
                      !(s.t - a.t < rest_gap);
    return rest || inside(a) != inside(s) || inside(b) != inside(s);
}

base::Result<void> write(const EventLog& log, const std::filesystem::path& path) {
    LogText text{log, 1 << 20};
    return base::files::write_atomic_stream(path, [&](std::string& chunk) { return text.next(chunk); });
}

}  // namespace

size_t written_size(const EventLog& log) {
    size_t records = 0, samples = 0, clicks = 0;
    for (const auto& s : log.cursor)
        if (const size_t n = sample_size(s)) records += n, ++samples;
    for (const auto& c : log.clicks)
        if (const size_t n = click_size(c)) records += n, ++clicks;
    return text_size(records, samples, clicks);
}

EventLog thinned(const EventLog& log, size_t bound) {
    if (fits_surely(log, bound) || written_size(log) <= bound) return log;
    const auto& cursor = log.cursor;
    std::vector<uint8_t> size(cursor.size());
    std::vector<bool> keep(cursor.size());
    size_t fixed = 0, moving = 0, movers = 0, clicks = 0, kept_samples = 0;
    for (const auto& c : log.clicks)
        if (const size_t n = click_size(c)) fixed += n, ++clicks;
    for (size_t i = 0; i < cursor.size(); ++i) {
        size[i] = static_cast<uint8_t>(std::min<size_t>(sample_size(cursor[i]), 255));
        if (size[i] == 0) continue;
        keep[i] = needed(cursor, i);
        if (keep[i]) fixed += size[i], ++kept_samples;
        else moving += size[i], ++movers;
    }
    // Every step-th moving sample, the step as small as the bound allows.
    const size_t room = bound - std::min(bound, text_size(fixed, kept_samples + 1, clicks));
    size_t step = room == 0 ? movers + 1 : std::max<size_t>(2, (moving + room - 1) / room);
    for (;; ++step) {
        size_t total = 0, n = 0, j = 0;
        for (size_t i = 0; i < cursor.size(); ++i)
            if (size[i] != 0 && !keep[i] && j++ % step == 0) total += size[i], ++n;
        if (step > movers || text_size(fixed + total, kept_samples + n, clicks) <= bound) break;
    }
    EventLog out;
    out.clicks = log.clicks;
    size_t j = 0;
    for (size_t i = 0; i < cursor.size(); ++i)
        if (size[i] != 0 && (keep[i] || j++ % step == 0)) out.cursor.push_back(cursor[i]);
    return out;
}

base::Result<void> save(const EventLog& log, const std::filesystem::path& path, size_t bound) {
    if (fits_surely(log, bound)) return write(log, path);
    return write(thinned(log, bound), path);
}

base::Result<EventLog> load(const std::filesystem::path& path, size_t bound) {
    auto text = TRY(base::files::read(path, bound, base::files::Links::Refuse));
    return parse(text);
}

}  // namespace quillora_core::events
