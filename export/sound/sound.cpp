/*
 * Writes ffmpeg filter graphs as text; nothing is run here. source() and voice() end with an open
 * output, so a caller can append another filter or a label, while filter() and with_music() finish
 * theirs with [aout]. with_music() takes the graph from filter(), strips that label and mixes the
 * songs in. For an export, the recording's sound is input 1 and the songs start at input 2.
 */
#include "export/sound/sound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/numbers.h"
#include "export/sound/sound_text.h"

namespace quillora_export::sound {
namespace {

using quillora_core::blanks::Timeline;
using quillora_core::music::Placed;

constexpr std::string_view aout = "[aout]";

std::string without_aout(std::string graph) {
    if (graph.ends_with(aout)) graph.resize(graph.size() - aout.size());
    return graph;
}

// The cross-fade at boundary b of n ranges: none at the outer edges, else at most 0.05 s and
// never longer than either neighbour, but at least 1 ms so acrossfade always gets a length.
double fade_at(const Timeline& timeline, size_t b) {
    const auto& r = timeline.ranges;
    if (b == 0 || b == r.size()) return 0;
    double before = r[b - 1].second - r[b - 1].first;
    double after = r[b].second - r[b].first;
    // Neighbours of 2 s and 0.03 s give 0.03 s; neighbours of 2 s and 0.0004 s give 0.001 s.
    return std::max(std::min({before, 0.05, after}), 0.001);
}

}  // namespace

// Tracks are mixed until the longest ends, and normalize=0 keeps each at its own level instead of
// scaling it down by the number of tracks.
std::string source(size_t input, size_t tracks) {
    const std::string in = std::to_string(input);
    if (tracks < 2) return "[" + in + ":a:0]aresample=async=1:first_pts=0";
    std::string out;
    for (size_t k = 0; k < tracks; ++k) {
        auto ks = std::to_string(k);
        out += "[" + in + ":a:" + ks + "]aresample=async=1:first_pts=0[m" + ks + "];";
    }
    for (size_t k = 0; k < tracks; ++k) out += "[m" + std::to_string(k) + "]";
    return out + "amix=inputs=" + std::to_string(tracks) + ":duration=longest:normalize=0";
}

std::string voice(size_t tracks, const std::optional<Cleaning>& cleaning) {
    std::string src = source(1, tracks);
    if (!cleaning) return src;
    // A strength that isn't finite counts as 0, which still cleans at the mildest setting.
    // Strength 0.5 with a floor of −60 dB gives nr=18.0 and nf=-38.0; a floor of −110 dB is held
    // at nf=-80.0.
    float s = std::isfinite(cleaning->strength) ? cleaning->strength : 0.0f;
    s = base::num::clamp(s, 0.0f, 1.0f);
    float nr = 6.0f + 24.0f * s;
    float nf = std::isfinite(cleaning->floor) ? cleaning->floor + 22.0f : -38.0f;
    nf = base::num::clamp(nf, -80.0f, -20.0f);
    return src + ",highpass=f=80,afftdn=nr=" + fixed(nr, 1) + ":nf=" + fixed(nf, 1);
}

// Splits the speed into stages between 0.5 and 2 whose product is the speed: 5 becomes 2, 2 and
// 1.25. The speed must be finite and above zero, or halving or doubling never brings it into
// range. The small tolerances keep a rounding error at either limit from adding a stage.
std::string atempo(double speed) {
    std::vector<std::string> parts;
    double v = speed;
    while (v > 2.000000001) {
        parts.push_back("atempo=2");
        v /= 2;
    }
    while (v < 0.499999999) {
        parts.push_back("atempo=0.5");
        v *= 2;
    }
    parts.push_back("atempo=" + fixed(v, 6));
    std::string out;
    for (auto& p : parts) out += (out.empty() ? "" : ",") + p;
    return out;
}

// Needs at least one range. Ranges 0–2 s and 5–8 s become pieces 0–2.025 s and 4.975–8 s; their
// 0.05 s cross-fade overlaps them, so the result lasts exactly 5 s, the sum of the ranges.
std::string cut_filter(const Timeline& timeline, size_t tracks, const std::optional<Cleaning>& cleaning) {
    const auto& ranges = timeline.ranges;
    const size_t n = ranges.size();
    // A filter output can feed only one input, so each piece gets its own copy of the voice.
    std::string out = voice(tracks, cleaning) + ",asplit=" + std::to_string(n);
    for (size_t k = 0; k < n; ++k) out += "[s" + std::to_string(k) + "]";
    for (size_t k = 0; k < n; ++k) {
        // Each piece reaches half a joint into its neighbours so the cross-fades overlap.
        double a = ranges[k].first - fade_at(timeline, k) / 2;
        double e = ranges[k].second + fade_at(timeline, k + 1) / 2;
        double l = e - a;
        // At most 10 ms, and half of a very short piece, so that a lone piece's fade-in and
        // fade-out don't overlap.
        double edge = std::min(l / 2, 0.01);
        out += ";[s" + std::to_string(k) + "]atrim=start=" + fixed(a, 6) + ":end=" + fixed(e, 6) +
               ",asetpts=PTS-STARTPTS";
        if (k == 0) out += ",afade=t=in:d=" + fixed(edge, 6);
        if (k + 1 == n) out += ",afade=t=out:st=" + fixed(std::max(l - edge, 0.0), 6) + ":d=" + fixed(edge, 6);
        out += n == 1 ? std::string(aout) : "[a" + std::to_string(k) + "]";
    }
    // Joins the pieces from left to right: with three, a0 and a1 give j1, then j1 and a2 give
    // aout. A single piece is already labelled [aout] and skips the loop.
    std::string current = "a0";
    for (size_t b = 1; b < n; ++b) {
        std::string label = b + 1 == n ? std::string("aout") : std::string("j").append(std::to_string(b));
        out += ";[" + current + "][a" + std::to_string(b) + "]acrossfade=d=" + fixed(fade_at(timeline, b), 6) +
               ":c1=qsin:c2=qsin[" + label + "]";
        current = label;
    }
    return out;
}

std::optional<std::string> filter(const Timeline& timeline, bool cut, size_t tracks,
                                  const std::optional<Cleaning>& cleaning, double speed) {
    bool tempo = std::abs(speed - 1) > 1e-9;
    // The tempo changes after the cut, because the ranges are in the recording's time.
    if (cut && tempo)
        return without_aout(cut_filter(timeline, tracks, cleaning)) + "[acut];[acut]" + atempo(speed) +
               std::string(aout);
    if (cut) return cut_filter(timeline, tracks, cleaning);
    if (tempo) return voice(tracks, cleaning) + "," + atempo(speed) + std::string(aout);
    // A lone track without cleaning needs no graph; several do, as they must be mixed.
    if (tracks <= 1 && !cleaning) return std::nullopt;
    return voice(tracks, cleaning) + std::string(aout);
}

std::optional<std::string> with_music(const std::optional<std::string>& voice_graph, size_t tracks,
                                      const std::vector<Placed>& placed, const std::optional<Duck>& duck,
                                      double duration) {
    if (placed.empty()) return voice_graph;
    std::string out;
    // The mix below needs a [voice] input whenever there are tracks, even if filter() found
    // nothing to do.
    if (voice_graph) out = without_aout(*voice_graph) + "[voice];";
    else if (tracks > 0) out = source(1, tracks) + "[voice];";
    for (size_t k = 0; k < placed.size(); ++k) {
        const Placed& p = placed[k];
        // Fades are timed from the piece's own start, so they come before the delay that moves it
        // to its place. A 10 s piece with a 3 s fade-out starts fading at 7 s; a fade longer than
        // the piece starts at 0.
        double l = p.until - p.at;
        std::string fade_in = p.fade_in > 0 ? ",afade=t=in:d=" + fixed(p.fade_in, 6) : "";
        std::string fade_out =
            p.fade_out > 0 ? ",afade=t=out:st=" + fixed(std::max(l - p.fade_out, 0.0), 6) + ":d=" + fixed(p.fade_out, 6)
                           : "";
        out += '[';
        out += std::to_string(k + 2) + ":a:0]atrim=start=" + fixed(p.from, 6) + ":duration=" + fixed(l, 6) +
               ",asetpts=PTS-STARTPTS" + fade_in + fade_out + ",volume=" + fixed(p.volume, 4) +
               ",adelay=delays=" + milliseconds(p.at) + ":all=1[m" + std::to_string(k) + "];";
    }
    for (size_t k = 0; k < placed.size(); ++k) out += "[m" + std::to_string(k) + "]";
    out += "amix=inputs=" + std::to_string(placed.size()) + ":duration=longest:normalize=0";
    // eval=frame recomputes the volume as time passes; by default it is worked out once. The
    // quotes keep the expression's commas from being read as filter separators.
    if (duck) out += ",volume='" + duck_expr(duck->spans, placed, duck->level) + "':eval=frame";
    // apad alone never ends, so atrim must follow it to stop the output at the duration.
    std::string tail = "apad,atrim=end=" + fixed(duration, 6) + std::string(aout);
    // The voice decides the length; the silence padding then fills up to the output's end.
    if (tracks > 0) out += "[music];[voice][music]amix=inputs=2:duration=first:normalize=0," + tail;
    else out += "," + tail;
    return out;
}

// Each span adds a term that rises from 0 to 1 over the 0.3 s before it and falls back over the
// 0.3 s after. For speech from 5 to 8 s and level 0.3, the volume is 1 until 4.7 s, 0.65 at 4.85 s
// and 0.3 from 5 to 8 s.
std::string duck_expr(const std::vector<std::pair<double, double>>& spans, const std::vector<Placed>& placed,
                      float level) {
    constexpr double ramp = 0.3;
    std::string terms;
    for (auto [s, e] : spans) {
        // The ramps count too: speech ending 0.2 s before a piece starts still lowers that piece's
        // beginning.
        bool under_music = std::any_of(placed.begin(), placed.end(),
                                       [&](const Placed& p) { return s - ramp < p.until && e + ramp > p.at; });
        if (!under_music) continue;
        if (!terms.empty()) terms += "+";
        terms += "clip(min((t-" + fixed(s - ramp, 4) + ")/0.3,(" + fixed(e + ramp, 4) + "-t)/0.3),0,1)";
    }
    if (terms.empty()) return "1";
    return "1-" + fixed(1.0f - level, 4) + "*(" + terms + ")";
}

}  // namespace quillora_export::sound
