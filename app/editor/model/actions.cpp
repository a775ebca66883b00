/*
 * Builds the callbacks that edit the take at the playhead. Each reads the playhead and project
 * when called, changes the project through `doc.live`, then calls `doc.settle`, which saves and
 * may merge in another writer's changes. Two things follow from that order: refusals are set after
 * settling, because a successful save clears the message line, and a new item is looked up again
 * by value before it is selected, because the merge may have moved or dropped it. Adding a song
 * differs in that a background copy runs between the request and the edit.
 */
#include "app/editor/model/actions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "app/editor/model/adopt_file.h"
#include "app/editor/model/music_edits.h"
#include "core/camera.h"
#include "core/clips.h"
#include "core/mask.h"
#include "core/music.h"
#include "core/zoom.h"
#include "ui/hooks.h"

namespace quillora::editor {

namespace actions {

namespace core = quillora_core;

std::string too_many_areas() {
    return "Can't hide another area: " + core::mask::max_count_text() + ", so remove some first.";
}

namespace {

constexpr double zoom_length = 2.5;
constexpr float zoom_scale = 1.8f;
constexpr float song_volume = 0.3f;
constexpr double song_fade = 1.0;
constexpr double open_end = std::numeric_limits<double>::infinity();
constexpr float hidden_width = 0.25f;
constexpr float hidden_height = 0.08f;
constexpr double hidden_length = 3.0;
// Shortest stretch, in the project's time units, that a trim records as removed.
constexpr double smallest_removed = 0.000001;

// Where an item this window just added stands once saved: items another writer saved meanwhile
// may have moved it, and an addition that was not applied is nowhere.
template <class T>
std::optional<size_t> index_of(const std::vector<T>& items, const T& item) {
    // Compares by value, so of two equal items the first one's index is returned.
    auto at = std::find(items.begin(), items.end(), item);
    if (at == items.end()) return std::nullopt;
    return static_cast<size_t>(at - items.begin());
}

}  // namespace

bool room_for_song(const Project& project, double t) {
    // The trial insertion works on a copy of the pieces, so asking never changes the project or
    // starts an edit.
    auto pieces = project.music;
    return core::music::insert(pieces, core::music::Music{"", "", t, open_end, 0, song_volume, song_fade}, project.duration)
        .ok;
}

void clear_no_room(const Doc& doc) {
    // Only the music refusal is cleared; another message, such as a failed save, stays.
    if (doc.error.peek() == std::optional<std::string>(no_room_for_music)) doc.error.set(std::nullopt);
}

Actions make(const std::filesystem::path& folder, const Selection& selection, const ui::Signal<double>& playhead,
             LogSignal log, const Doc& doc) {
    Actions a;
    const ui::Signal<bool> copying(false);
    a.copying = copying;
    a.zoom = [=] {
        const double t = playhead.peek();
        const SharedLog& pointer = log.peek();
        const auto at = pointer ? pointer->cursor_at(t) : std::nullopt;
        // The zoom centres on the recorded cursor, or on the middle of the picture when the log is
        // not read yet or has no position at t.
        const core::events::Position focus = at.value_or(core::events::Position{0.5f, 0.5f});
        auto inserted = doc.live([&](Project& p) -> std::optional<core::zoom::Zoom> {
            // The end is capped at the duration: with t at 9 in a take of 10, the zoom runs from 9
            // to 10, not to 11.5.
            auto in = core::zoom::insert(p.zooms, {t, std::fmin(t + zoom_length, p.duration), zoom_scale, focus.x, focus.y});
            if (!in.ok) return std::nullopt;
            // Returns the zoom as insert stored it, not its index, since settling may reorder the
            // list.
            return p.zooms[in.index];
        });
        doc.settle();
        if (!inserted) {
            doc.error.set(no_room_for_zoom);
            return;
        }
        const auto placed = index_of(doc.project.peek().zooms, *inserted);
        if (!placed) return;  // not applied; the save said why
        selection.mask.set(std::nullopt);
        selection.zoom.set(placed);
    };
    a.split = [=] {
        const double t = playhead.peek();
        const bool ok = doc.live([&](Project& p) { return core::clips::split(p.splits, p.duration, t); });
        doc.settle();
        // Set after settling: an earlier edit still pending would be saved there, and that save
        // would wipe the message.
        if (!ok) doc.error.set(too_close_to_split);
    };
    a.trim = [=](bool before) {
        const double t = playhead.peek();
        doc.live([&](Project& p) {
            // The split point may already be there.
            core::clips::split(p.splits, p.duration, t);
            // With t at 4 in a take of 10, trimming before removes 0 to 4 and trimming after
            // removes 4 to 10. At the very start or end the range is empty and nothing is removed.
            const double from = before ? 0.0 : t, to = before ? t : p.duration;
            if (to - from > smallest_removed) core::clips::remove(p.removed, from, to);
        });
        doc.settle();
        selection.clip.set(std::nullopt);
    };
    a.add_song = [=](std::filesystem::path file) {
        const double t = playhead.peek();
        // Nothing is copied for a piece that can't be placed.
        if (!room_for_song(doc.project.peek(), t)) {
            doc.error.set(no_room_for_music);
            return;
        }
        // t was read before the copy began, so the song starts where the playhead stood when it
        // was asked for, even if it has moved since.
        adopt_file_in_background(folder, file, "music", copying, [=](base::Result<std::string> name) {
            if (!name) {
                doc.error.set("Can't use that song: " + name.error().text);
                return;
            }
            const std::string shown = file.has_stem() ? music::shown_name(file) : *name;
            core::music::Music piece{*name, shown, t, open_end, 0, song_volume, song_fade};
            auto inserted = doc.live([&](Project& p) -> std::optional<core::music::Music> {
                // Room is tested again here because the project may have been edited during the
                // copy.
                auto in = core::music::insert(p.music, piece, p.duration);
                if (!in.ok) return std::nullopt;
                return p.music[in.index];
            });
            doc.settle();
            const auto placed = inserted ? index_of(doc.project.peek().music, *inserted) : std::nullopt;
            if (!placed) {
                // The take changed while the song was copied, or another program's song took its
                // place (the save said so): its copy would serve nothing.
                std::error_code ignored;
                std::filesystem::remove(folder / *name, ignored);
                // Only a refused insertion needs this message; when the merge dropped the piece,
                // settling has already set its own.
                if (!inserted) doc.error.set(no_room_for_music);
                return;
            }
            clear_no_room(doc);
            selection.zoom.set(std::nullopt);
            selection.clip.set(std::nullopt);
            selection.mask.set(std::nullopt);
            selection.music.set(placed);
        });
    };
    a.toggle_music = [=] {
        const double t = playhead.peek();
        const Project& now = doc.project.peek();
        // The song to go on with: the last piece that has ended by t, else the last one listed.
        std::optional<size_t> previous;
        for (size_t i = now.music.size(); i-- > 0;) {
            if (now.music[i].end <= t) {
                previous = i;
                break;
            }
        }
        if (!previous && !now.music.empty()) previous = now.music.size() - 1;
        std::optional<core::music::Music> next;
        if (previous) {
            const auto& q = now.music[*previous];
            double played = 0;
            for (const auto& placed : now.placed_music())
                if (placed.index == *previous) played = placed.until - placed.at;
            // A piece that has ended resumes where it stopped: one starting 5 into its file that
            // played for 20 goes on from 25. The fallback piece, which has not ended by t, starts
            // from the beginning of its file.
            const double from = q.end <= t ? q.from + played : 0.0;
            next = core::music::Music{q.file, q.name, t, open_end, from, q.volume, q.fade};
        }
        // Music under the playhead makes this a stop, and the continuation prepared above goes
        // unused.
        if (auto playing = core::music::at(now.music, t)) {
            const size_t i = *playing;
            doc.live([&](Project& p) {
                // Cutting this close to the start would leave a piece below the minimum length, so
                // the whole piece is erased. Otherwise its start stays and its end moves to t.
                if (t - p.music[i].start < core::music::min_length) {
                    p.music.erase(p.music.begin() + static_cast<std::ptrdiff_t>(i));
                } else {
                    core::music::set_bounds(p.music, i, p.music[i].start, t, p.duration);
                }
            });
            doc.settle();
            clear_no_room(doc);
            selection.music.set(std::nullopt);
            return;
        }
        if (!next) {
            doc.error.set(no_song_yet);
            return;
        }
        auto inserted = doc.live([&](Project& p) { return core::music::insert(p.music, *next, p.duration); });
        doc.settle();
        if (!inserted.ok) doc.error.set(no_room_for_music);
        else clear_no_room(doc);
    };
    a.hide = [=] {
        // Checked before `live`, so a refusal opens no edit. The merge during the save can still
        // refuse the area if another writer added some.
        if (doc.project.peek().masks.size() >= core::mask::max_count()) return doc.error.set(too_many_areas());
        const double t = playhead.peek();
        const auto added = doc.live([&](Project& p) {
            // Size and position are relative to the part of the picture visible at t, so the area
            // appears centred even inside a zoom. With v.x 0.2 and v.w 0.5, the width is 0.125 and
            // the left edge 0.3875.
            const auto v = core::camera::viewport_at(p.zooms, t);
            const float w = hidden_width * v.w, h = hidden_height * v.h;
            p.masks.push_back(core::mask::Mask::create(v.x + (v.w - w) / 2.0f, v.y + (v.h - h) / 2.0f, w, h,
                                                       core::mask::Cover::Solid, t, t + hidden_length, p.duration));
            return p.masks.back();
        });
        doc.settle();
        selection.zoom.set(std::nullopt);
        selection.clip.set(std::nullopt);
        selection.music.set(std::nullopt);
        // When the save did not apply the area, index_of finds nothing and no mask is selected.
        selection.mask.set(index_of(doc.project.peek().masks, added));
    };
    return a;
}

}  // namespace actions

actions::Actions use_actions(const std::filesystem::path& folder, const Selection& selection,
                             const ui::Signal<double>& playhead,
                             const LogSignal& log, const Doc& doc) {
    // Arguments from later renders are ignored; the callbacks keep the handles of the first render
    // and read current values through them.
    return ui::use_once([&] { return actions::make(folder, selection, playhead, log, doc); });
}

}  // namespace quillora::editor
