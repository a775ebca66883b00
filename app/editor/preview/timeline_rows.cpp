/*
 * Draws the timeline's lanes from a snapshot of the document and turns clicks on them into
 * selection changes or document edits. The snapshot is taken first, with the project and the four
 * selections read together, and the lanes are then built from it alone. Click handlers go back to
 * the document and the selection handles, so they act on the state at the click, which may be
 * newer than what was drawn. Zoom, song, hidden area and clip share one rule: choosing one clears
 * the other three.
 */
#include "app/editor/preview/timeline_rows.h"

#include <algorithm>
#include <cstdio>

#include "core/clips.h"

namespace quillora::editor {

using namespace ui;
using quillora_core::mask::Cover;

namespace {

// One decimal and a multiplication sign, so 1.8 gives "1.8×". Even the largest finite float, with
// 39 digits before the point, fits the buffer.
std::string scale_text(float scale) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f\u00D7", static_cast<double>(scale));
    return text;
}

}  // namespace

// The floor keeps the divisions in `placement` away from zero when the project has no duration
// yet.
double timeline_length(const Project& project) { return std::max(project.duration, 0.001); }

// On a 10 s timeline, 2 to 4.5 s gives left 20 and width 25 percent. Nothing is clamped, so an
// item running past `length` reaches beyond 100 percent, and `length` must not be zero.
std::string placement(double start, double end, double length) {
    return "left:" + number(start / length * 100) + "%;width:" + number((end - start) / length * 100) + "%";
}

void select_item(const Selection& selection, Kind kind, size_t index) {
    // An empty selection equals no index, so a first click sets it and a second on the same item
    // clears it.
    auto toggle = [index](const Signal<std::optional<size_t>>& own) {
        own.set(own.peek() == index ? std::nullopt : std::optional<size_t>(index));
    };
    // Cleared whatever the kind, since `Kind` has no value for clips.
    selection.clip.set(std::nullopt);
    if (kind != Kind::Zoom) selection.zoom.set(std::nullopt);
    if (kind != Kind::Music) selection.music.set(std::nullopt);
    if (kind != Kind::Mask) selection.mask.set(std::nullopt);
    // The last branch takes whatever is neither zoom nor music, so a new `Kind` would land on the
    // mask selection unless it gets a case here.
    toggle(kind == Kind::Zoom ? selection.zoom : kind == Kind::Music ? selection.music : selection.mask);
}

void select_clip(const Selection& selection, Range clip) {
    selection.zoom.set(std::nullopt);
    selection.music.set(std::nullopt);
    selection.mask.set(std::nullopt);
    selection.clip.set(clip);
}

TimelineRowsProps timeline_rows_props(const Doc& doc, const Selection& selection, const std::vector<LaneSpan>& mask_lane) {
    const Project& p = doc.project.read();
    const auto mask = selection.mask.read();
    // Cuts are passed on only while pause settings exist, so changes to unused cuts leave the
    // props equal. A selected mask index can outlast its mask, hence the bounds check before the
    // copy. Designated initialisers must keep the struct's field order.
    return TimelineRowsProps{
        .doc = doc,
        .selection = selection,
        .length = timeline_length(p),
        .cutting = p.blanks.has_value(),
        .cuts = p.blanks ? p.cuts : std::vector<quillora_core::blanks::Cut>{},
        .zooms = p.zooms,
        .music = p.music,
        .mask_lane = mask_lane,
        .chosen_mask = mask && *mask < p.masks.size() ? std::optional(std::pair{*mask, p.masks[*mask]}) : std::nullopt,
        .clips = quillora_core::clips::clips(p.splits, p.duration),
        .removed = p.removed,
        .zoom = selection.zoom.read(),
        .song = selection.music.read(),
        .mask = mask,
        .clip = selection.clip.read(),
    };
}

Node TimelineRows(const TimelineRowsProps& props) {
    const Doc doc = props.doc;
    const Selection sel = props.selection;
    const double length = props.length;

    Node cut_lane;
    if (props.cutting) {
        std::vector<Node> cuts;
        for (size_t i = 0; i < props.cuts.size(); ++i) {
            const auto& c = props.cuts[i];
            // Index and start together form the key: two items with the same start stay distinct,
            // and a moved start gives a new key.
            cuts.push_back(div(key("cut-" + std::to_string(i) + "-" + number(c.start)), cls(c.keep ? "cut kept" : "cut"),
                               inline_style(placement(c.start, c.end, length)),
                               title(c.keep ? "Kept \u2014 click to cut it" : "Cut \u2014 click to keep it"),
                               on_click([doc, i] {
                                   doc.live([i](Project& p) {
                                       // The index dates from the render, and the list may have
                                       // shrunk by the time of the click.
                                       if (i < p.cuts.size()) p.cuts[i].keep = !p.cuts[i].keep;
                                   });
                                   doc.settle();
                               })));
        }
        cut_lane = div(cls("lane cuts"), cuts);
    }

    std::vector<Node> zooms;
    for (size_t i = 0; i < props.zooms.size(); ++i) {
        const auto& z = props.zooms[i];
        zooms.push_back(div(key(std::to_string(i) + "-" + number(z.start)),
                            cls(props.zoom == i ? "zoom selected" : "zoom"), inline_style(placement(z.start, z.end, length)),
                            on_click([sel, i] { select_item(sel, Kind::Zoom, i); }), scale_text(z.scale)));
    }

    std::vector<Node> songs;
    for (size_t i = 0; i < props.music.size(); ++i) {
        const auto& m = props.music[i];
        songs.push_back(div(key("music-" + std::to_string(i) + "-" + number(m.start)),
                            cls(props.song == i ? "music selected" : "music"),
                            inline_style(placement(m.start, m.end, length)), title(m.name),
                            on_click([sel, i] { select_item(sel, Kind::Music, i); }), "\u266A " + m.name));
    }

    std::vector<Node> spans;
    // Draws one hidden area by its index in the project's masks, both for lane items holding a
    // single area and for the selected area lifted out of a group.
    auto lone = [&](size_t i, double start, double end, Cover cover) {
        spans.push_back(div(key("mask-" + std::to_string(i) + "-" + number(start)),
                            cls(props.mask == i ? "mask-span selected" : "mask-span"), inline_style(placement(start, end, length)),
                            title("Hidden from the video here"), on_click([sel, i] { select_item(sel, Kind::Mask, i); }),
                            cover == Cover::Blur ? "Blur" : "Hidden"));
    };
    for (const LaneSpan& item : props.mask_lane) {
        if (item.count == 1) {
            lone(item.first, item.start, item.end, item.cover);
            continue;
        }
        spans.push_back(div(key("masks-" + std::to_string(item.first) + "-" + number(item.start)), cls("mask-span group"),
                            inline_style(placement(item.start, item.end, length)), title("Hidden from the video here"),
                            on_click([doc, sel, item](Event& e) {
                                // The click's share of the item's width becomes a time: a quarter
                                // of the way along a group from 2 to 6 s gives 3 s. A width of
                                // zero would divide by zero, so the group's start is used.
                                const double t = e.offset_width > 0
                                                     ? item.start + e.offset_x / e.offset_width * (item.end - item.start)
                                                     : item.start;
                                // Looks in the masks as they are now, and leaves the selection
                                // alone when no area is found at that time.
                                if (auto i = area_at(doc.project.peek().masks, item, t)) select_item(sel, Kind::Mask, *i);
                            }),
                            item.cover == Cover::Blur ? "Blur" : "Hidden"));
    }
    // The selected area inside a group is drawn again on its own, above it.
    if (const auto& chosen = props.chosen_mask) {
        const auto& [i, m] = *chosen;
        // An area that already has its own item must not be drawn twice, as both would carry the
        // same key.
        const bool alone = std::any_of(props.mask_lane.begin(), props.mask_lane.end(),
                                       [i](const LaneSpan& s) { return s.count == 1 && s.first == i; });
        if (!alone) lone(i, m.start, m.end, m.cover);
    }

    std::vector<Node> clips;
    for (const auto& range : props.clips) {
        const auto [s, e] = range;
        const bool removed = quillora_core::clips::is_removed(props.removed, s, e);
        // Clips are matched by their exact ends, not by index. Once a selected clip's ends change,
        // none is marked, though the selection still holds the old range.
        const bool chosen = props.clip && props.clip->first == s && props.clip->second == e;
        clips.push_back(div(key("clip-" + number(s) + "-" + number(e)),
                            cls(std::string("clip") + (removed ? " removed" : "") + (chosen ? " selected" : "")),
                            inline_style(placement(s, e, length)),
                            title("Click to select this clip; S splits at the playhead"),
                            on_click([sel, range] { select_clip(sel, range); })));
    }

    return fragment_of(cut_lane, div(cls("lane zooms"), zooms), div(cls("lane music-lane"), songs),
                    div(cls("lane masks-lane"), spans), div(cls("clips"), clips));
}

}  // namespace quillora::editor
