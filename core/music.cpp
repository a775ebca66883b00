/*
 * Keeps the songs under a take in order of their start and turns them into video time for playback
 * and export. Inserting and retiming change the stored list in recording time; placing maps each
 * piece's ends through the timeline and divides by the speed. The same mapping turns measured
 * sound levels into the spans where the voice is heard.
 */
#include "core/music.h"

#include <algorithm>

#include "base/numbers.h"
#include "core/span.h"

namespace quillora_core::music {

Inserted insert(std::vector<Music>& pieces, Music piece, double duration) {
    const double a = piece.start;
    // Everything is decided before the list changes, so a refused piece leaves no cut behind.
    auto playing = std::find_if(pieces.begin(), pieces.end(), [a](const Music& m) { return m.start <= a && a < m.end; });
    // The part left before the cut must itself last 0.5 s: a piece starting at 10 can't be cut at
    // 10.3. A new piece with the very start of the playing one is refused here too, as nothing
    // would be left of the old one.
    if (playing != pieces.end() && a - playing->start < min_length) return {false, 0};

    // Counts the pieces that start at or before the new one, which is its position as long as the
    // list is in ascending order of start.
    size_t index = static_cast<size_t>(
        std::count_if(pieces.begin(), pieces.end(), [a](const Music& m) { return !(m.start > a); }));
    piece.end = base::num::min(piece.end, index < pieces.size() ? pieces[index].start : duration);
    // Written so that a piece with a NaN bound is refused too.
    if (!(piece.end - piece.start >= min_length)) return {false, 0};

    // The cut comes before the insertion, which may move the list's storage and leave `playing`
    // dangling.
    if (playing != pieces.end()) playing->end = a;
    pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(index), std::move(piece));
    return {true, index};
}

// The neighbours' bounds limit the new times, so the list must already be in order when this is
// called.
void set_bounds(std::vector<Music>& pieces, size_t i, double start, double end, double duration) {
    span::refit(pieces, i, start, end, duration, min_length);
}

std::optional<size_t> at(const std::vector<Music>& pieces, double t) {
    // The end is outside the piece, so where two pieces meet the later one plays.
    for (size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i].start <= t && t < pieces[i].end) return i;
    return std::nullopt;
}

// `speed` must be above zero. The index kept in each result is the position in `pieces`, not in
// the result, because vanished pieces leave gaps.
std::vector<Placed> place(const std::vector<Music>& pieces, const blanks::Timeline& timeline, double speed) {
    std::vector<Placed> placed;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Music& m = pieces[i];
        double at = timeline.shown_before(m.start) / speed;
        double until = timeline.shown_before(m.end) / speed;
        // A piece lying wholly in a hidden stretch vanishes.
        if (!(until - at > 0.05)) continue;
        // At most half the shown length, so fade-in and fade-out never overlap: a piece shown for
        // 4 s with a fade of 3 s gets 2 s for each.
        double fade = base::num::min(base::num::max(m.fade, 0.0), (until - at) / 2);
        placed.push_back({i, at, until, base::num::max(m.from, 0.0), base::num::max(m.volume, 0.0f), fade, fade});
    }
    return placed;
}

void write_members(base::json::Writer& w, const Placed& p) {
    w.key("index"), w.u64(p.index);
    w.key("at"), w.f64(p.at);
    w.key("until"), w.f64(p.until);
    w.key("from"), w.f64(p.from);
    w.key("volume"), w.f32(p.volume);
    w.key("fade_in"), w.f64(p.fade_in);
    w.key("fade_out"), w.f64(p.fade_out);
}

std::string to_json(const std::vector<Placed>& placed) {
    base::json::Writer w(false);
    w.begin_array();
    for (const Placed& p : placed) {
        w.begin_object();
        write_members(w, p);
        w.end_object();
    }
    w.end_array();
    return std::move(w.out);
}

std::vector<std::pair<double, double>> speaking(const blanks::Loudness& loudness, const blanks::Timeline& timeline,
                                                float threshold_db, double speed) {
    std::vector<std::pair<double, double>> spans;
    if (timeline.ranges.empty()) return spans;

    // Loud windows, joined across gaps shorter than 0.8 s of recording. A NaN level is loud.
    std::vector<std::pair<double, double>> heard;
    const double w = loudness.window;
    for (size_t j = 0; j < loudness.db.size(); ++j) {
        // Window j covers the recording from w·j to w·(j + 1), so the position in the list is the
        // only record of time.
        if (loudness.db[j] < threshold_db) continue;
        double start = w * static_cast<double>(j);
        double end = w * static_cast<double>(j + 1);
        if (!heard.empty() && start - heard.back().second < 0.8)
            heard.back().second = end;
        else
            heard.emplace_back(start, end);
    }

    // The gap allowed in video time: 0.8 s of recording at the current speed plus 0.6 s. At speed
    // 2 that makes 1.0 s, at speed 1 it is 1.4 s.
    const double join = 0.8 / speed + 0.6;
    for (const auto& [l, m] : heard) {
        // Measured after joining and in recording time, so a short click standing alone is dropped
        // while one close to speech stays part of it.
        if (m - l < 0.15) continue;
        double vl = timeline.shown_before(l) / speed;
        double vm = timeline.shown_before(m) / speed;
        if (!(vm > vl)) continue;  // wholly in a hidden stretch
        // A second joining is needed because hidden stretches shrink the gaps: two spans 5 s apart
        // in the recording may almost touch in the video.
        if (!spans.empty() && vl - spans.back().second < join)
            spans.back().second = vm;
        else
            spans.emplace_back(vl, vm);
    }
    return spans;
}

}  // namespace quillora_core::music
