/*
 * Turns each new project state into preview text by comparing it with the project kept in the
 * builder's scene. update() sorts the differences into those that alter frame bases, their
 * placement or just the head, and turns zoom and timeline edits into spans of seconds. refresh()
 * carries the frames in those spans through the cached layers, from bases to numbers to pieces,
 * and assemble() joins the pieces behind a new head. Comparisons must come before the scene takes
 * the new project, and the scene must be current before refresh() reads it. Another log, duration
 * or recording size leads to build_all().
 */
#include "app/editor/preview/track_builder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "app/editor/model/workers.h"
#include "core/cursor.h"
#include "export/pump/pump_cores.h"
#include "render/track.h"

namespace quillora::editor {
namespace {

using quillora_core::project::Project;
using quillora_core::zoom::Zoom;
using quillora_render::Scene;
using quillora_render::track_stride;
using Pairs = std::vector<std::pair<double, double>>;

// Below this many frames to compute, threads cost more than they save.
constexpr size_t frames_per_thread = 4096;

bool same(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }
bool same(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// Recording times whose frames an edit can reach; `all` when it can't be told.
struct Reach {
    bool all = false;
    Pairs spans;
    void add(double from, double to) {
        if (std::isfinite(from) && std::isfinite(to)) {
            spans.emplace_back(std::min(from, to), std::max(from, to));
        } else {
            all = true;
        }
    }
};

// The camera at t depends only on the zoom holding t when the zooms ascend and don't overlap;
// other lists (written by hand) may make one zoom decide the camera elsewhere.
bool apart(const std::vector<Zoom>& zooms) {
    double last_start = -std::numeric_limits<double>::infinity();
    double last_end = last_start;
    for (const Zoom& z : zooms) {
        if (!std::isfinite(z.start) || !std::isfinite(z.end) || z.start < last_start) return false;
        last_start = z.start;
        // An empty or reversed zoom holds no time, so it leaves last_end alone. Zooms at 2–4 and
        // 4–6 pass; 2–4 and 3–5 don't.
        if (z.end > z.start) {
            if (z.start < last_end) return false;
            last_end = z.end;
        }
    }
    return true;
}

// Strips the equal zooms at both ends of the lists and adds the spans of what remains, old and
// new. From A B C to A X C, a is 1 and b and c stop at 2, so B and X are added.
void zoom_reach(const std::vector<Zoom>& before, const std::vector<Zoom>& after, Reach& reach) {
    if (before == after) return;
    if (!apart(before) || !apart(after)) {
        reach.all = true;
        return;
    }
    size_t a = 0;
    while (a < before.size() && a < after.size() && before[a] == after[a]) ++a;
    size_t b = before.size(), c = after.size();
    // Stopping at a keeps the tail from running into the matched start: from A A to A, c already
    // equals a, and the second A is added as removed.
    while (b > a && c > a && before[b - 1] == after[c - 1]) {
        --b;
        --c;
    }
    for (size_t i = a; i < b; ++i) reach.add(before[i].start, before[i].end);
    for (size_t i = a; i < c; ++i) reach.add(after[i].start, after[i].end);
}

// A frame in a glide also shows the camera from before its cut.
void glide_reach(const Pairs& transitions, Reach& reach) {
    // reach.add() below appends to the same list, so the count is taken first and the spans are
    // read by index. Glides added here are not tested themselves.
    const size_t zoomed = reach.spans.size();
    for (const auto& [end, resume] : transitions) {
        const double from = end - quillora_render::before_cut;
        for (size_t k = 0; k < zoomed; ++k) {
            // The millisecond of slack lets a moment on a span's edge count despite rounding.
            if (from >= reach.spans[k].first - 0.001 && from <= reach.spans[k].second + 0.001) {
                reach.add(resume, resume + quillora_render::transition_secs);
                break;
            }
        }
    }
}

void transition_reach(const Pairs& before, const Pairs& after, Reach& reach) {
    Pairs changed;
    // Both lists must be sorted. A glide changed from (5, 7) to (5, 8) yields both pairs, so the
    // frames that lose it are computed again as well as those that gain it.
    std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(changed));
    for (const auto& [end, resume] : changed) reach.add(resume, resume + quillora_render::transition_secs);
}

std::string head_text(const Scene& scene, uint32_t width, uint32_t height) {
    std::string head = quillora_render::to_json(quillora_render::track_header(scene, width, height, preview_fps));
    head.resize(head.size() - 2);  // the empty frame list's "]}"
    return head;
}

std::string assemble(const TrackBuilder& b) {
    size_t size = b.head.size() + b.pieces.size() + 2;
    for (const auto& p : b.pieces) size += p.size();
    std::string out;
    out.reserve(size);
    out += b.head;
    for (size_t k = 0; k < b.pieces.size(); ++k) {
        if (k) out += ',';
        out += b.pieces[k];
    }
    out += "]}";
    return out;
}

// Computes the marked frames again (all of them with `all_bases`), places every frame again
// with `all_places`, and rewrites the pieces whose numbers changed (all with `all_pieces`).
void refresh(TrackBuilder& b, const std::vector<uint8_t>& marked, bool all_bases, bool all_places, bool all_pieces) {
    const Scene& scene = *b.scene;
    const size_t count = b.bases.size();
    const size_t piece_count = b.pieces.size();
    std::vector<size_t> visit;
    size_t work = 0;
    for (size_t k = 0; k < piece_count; ++k) {
        const size_t i0 = k * piece_frames, i1 = std::min(count, i0 + piece_frames);
        // With all_bases, marked may be empty; testing the flags first keeps it from being
        // indexed. Otherwise it needs one entry per frame.
        if (all_bases || all_places || all_pieces ||
            std::any_of(marked.begin() + static_cast<std::ptrdiff_t>(i0), marked.begin() + static_cast<std::ptrdiff_t>(i1),
                        [](uint8_t m) { return m != 0; })) {
            visit.push_back(k);
            work += i1 - i0;
        }
    }
    // Runs on several threads without locks: visit holds each piece once, and a call writes just
    // the bases, numbers and text of its own piece.
    auto piece = [&](size_t v) {
        const size_t k = visit[v];
        const size_t i0 = k * piece_frames, i1 = std::min(count, i0 + piece_frames);
        bool changed = all_pieces;
        for (size_t i = i0; i < i1; ++i) {
            const bool again = all_bases || marked[i];
            if (again) b.bases[i] = scene.basis(static_cast<double>(i) / preview_fps);
            // With all_places, an unmarked frame is placed again from its cached basis, which
            // spares the basis work.
            if (!again && !all_places) continue;
            float next[track_stride];
            quillora_render::write_frame(next, scene.place(b.bases[i], b.width, b.height, b.card));
            float* now = &b.numbers[i * track_stride];
            if (std::memcmp(next, now, sizeof next) != 0) {
                std::memcpy(now, next, sizeof next);
                changed = true;
            }
        }
        if (changed) {
            b.pieces[k].clear();
            quillora_render::append_frames(b.pieces[k], &b.numbers[i0 * track_stride], (i1 - i0) * track_stride);
        }
    };
    const unsigned cores = b.threads ? b.threads : quillora_export::pump_cores::usable();
    // Work counts whole visited pieces. Below 8192 frames one thread does it all; 20000 frames
    // allow four, if there are that many cores.
    const unsigned threads = work < 2 * frames_per_thread ? 1u : std::min<unsigned>(cores, static_cast<unsigned>(work / frames_per_thread));
    workers::for_each(visit.size(), threads, piece);
}

// The first failure gives the empty text and later ones in a row give none, as the text is
// unchanged. Dropping the scene makes the next update a full build.
std::optional<std::string> fail(TrackBuilder& b) {
    b.scene.reset();
    if (b.failed) return std::nullopt;
    b.failed = true;
    return std::string();
}

std::optional<std::string> build_all(TrackBuilder& b, const Project& project) {
    Scene scene = Scene::create(project, *b.log);
    auto [width, height] = scene.output_size(preview_size);
    auto count = quillora_render::frame_count(project.duration, preview_fps);
    if (!count) return fail(b);
    b.scene = std::move(scene);
    b.width = width;
    b.height = height;
    b.card = b.scene->card(width, height);
    b.bases.assign(*count, {});
    b.numbers.assign(*count * track_stride, 0.0f);
    // Rounds up, so 1025 frames make two pieces and zero frames make none.
    b.pieces.assign((*count + piece_frames - 1) / piece_frames, {});
    // Every piece is forced: a frame whose numbers are all zero would equal the fresh zero fill
    // and could leave its piece without text.
    refresh(b, {}, true, true, true);
    b.head = head_text(*b.scene, width, height);
    b.failed = false;
    ++b.builds;
    return assemble(b);
}

}  // namespace

std::optional<std::string> update(TrackBuilder& b, const Project& project,
                                  const std::shared_ptr<const quillora_core::events::EventLog>& log) {
    // Logs are compared by pointer, so an equal log in another object also causes a full build.
    if (!b.scene || b.log != log) {
        b.log = log;
        return build_all(b, project);
    }
    Scene& scene = *b.scene;
    const Project& old = scene.project;
    if (!same(old.duration, project.duration) || old.width != project.width || old.height != project.height) {
        return build_all(b, project);
    }
    const auto& os = old.style;
    const auto& ns = project.style;
    const bool smoothing = !same(os.cursor_smoothing, ns.cursor_smoothing);
    const bool pointer = os.hide_idle_cursor != ns.hide_idle_cursor || os.click_effect != ns.click_effect;
    const bool card = os.aspect != ns.aspect || !same(os.padding, ns.padding) || !same(os.cursor_scale, ns.cursor_scale);
    const bool look = !same(os.radius, ns.radius) || os.shadow != ns.shadow || !same(old.speed, project.speed);
    const bool zooms = old.zooms != project.zooms;
    const bool cuts = old.blanks.has_value() != project.blanks.has_value() || old.cuts != project.cuts ||
                      old.removed != project.removed;
    Pairs transitions;
    bool timeline = false;
    if (cuts) {
        const auto shown = project.timeline();
        // Cuts can differ while the timeline stays the same; then no frame is touched for them.
        timeline = shown != old.timeline();
        if (timeline) transitions = quillora_render::transitions(shown);
    }
    if (!smoothing && !pointer && !card && !look && !zooms && !timeline) {
        // Stored even though the text stands, so the next update compares with the latest state.
        // An edit to music or masks alone ends here.
        scene.project = project;
        return std::nullopt;
    }

    Reach reach;
    if (zooms) zoom_reach(old.zooms, project.zooms, reach);
    if (timeline) transition_reach(scene.transitions, transitions, reach);

    // old and os refer to scene.project and show the new state from here on, so the comparisons
    // and the zoom reach must come earlier.
    scene.project = project;
    if (timeline) scene.transitions = std::move(transitions);
    // Uses the new transitions, since those are the glides the frames will show; changed ones were
    // added above.
    if (zooms && !reach.all) glide_reach(scene.transitions, reach);
    if (smoothing) scene.smoothed = quillora_core::cursor::smooth(b.log->cursor, ns.cursor_smoothing);
    if (card) {
        auto [width, height] = scene.output_size(preview_size);
        b.width = width;
        b.height = height;
        b.card = scene.card(width, height);
    }

    const size_t count = b.bases.size();
    std::vector<uint8_t> marked;
    const bool all_bases = reach.all || smoothing || pointer;
    if (!all_bases && !reach.spans.empty()) {
        marked.assign(count, 0);
        for (const auto& [from, to] : reach.spans) {
            // One frame of margin on each side: 2 s to 3 s gives frames 59 to 91.
            const double lo = std::floor(from * preview_fps) - 1, hi = std::ceil(to * preview_fps) + 1;
            const size_t i0 = lo <= 0 ? 0 : std::min(count, static_cast<size_t>(lo));
            // The cap keeps the cast in range. With no frames, count - 1 wraps round, and the
            // loop's i < count test ends it at once.
            const size_t i1 = hi < 0 ? 0 : std::min(count - 1, static_cast<size_t>(std::min(hi, 1e15)));
            for (size_t i = i0; i <= i1 && i < count; ++i) marked[i] = 1;
        }
    } else if (!all_bases) {
        // refresh() still reads the marks when just the card or the look changed, so they must
        // exist, all zero.
        marked.assign(count, 0);
    }
    refresh(b, marked, all_bases, card, false);
    // A change of radius, shadow or speed alone marks no frame and reaches the text through this
    // head.
    b.head = head_text(scene, b.width, b.height);
    ++b.builds;
    return assemble(b);
}

// Uses the scene's own track() and none of the builder's caches; the text is empty when there is
// no track.
std::string full_track_text(const Project& project, const quillora_core::events::EventLog& log) {
    Scene scene = Scene::create(project, log);
    auto [width, height] = scene.output_size(preview_size);
    auto track = scene.track(width, height, preview_fps);
    if (!track) return {};
    return quillora_render::to_json(*track);
}

}  // namespace quillora::editor
