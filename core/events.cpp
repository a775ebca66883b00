#include "core/events.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/files.h"
#include "base/json_write.h"

namespace quillora_core::events {
namespace {

bool finite(double t, float x, float y) { return std::isfinite(t) && std::isfinite(x) && std::isfinite(y); }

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
            p = put(p, c.button == Button::Left ? ",\"button\":\"Left\"}" : ",\"button\":\"Right\"}");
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

base::Result<void> save(const EventLog& log, const std::filesystem::path& path) {
    LogText text{log, 1 << 20};
    return base::files::write_atomic_stream(path, [&](std::string& chunk) { return text.next(chunk); });
}

base::Result<EventLog> load(const std::filesystem::path& path) {
    auto text = TRY(base::files::read(path, max_log_bytes, base::files::Links::Refuse));
    return parse(text);
}

}  // namespace quillora_core::events
