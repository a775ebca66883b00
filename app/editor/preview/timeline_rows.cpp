#include "app/editor/preview/timeline_rows.h"

#include <algorithm>
#include <cstdio>

#include "core/clips.h"

namespace quillora::editor {

using namespace ui;
using quillora_core::mask::Cover;

namespace {

std::string scale_text(float scale) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f\u00D7", static_cast<double>(scale));
    return text;
}

std::string percent(float fraction) { return number(static_cast<double>(fraction * 100.0f)) + "%"; }

}  // namespace

double timeline_length(const Project& project) { return std::max(project.duration, 0.001); }

std::string placement(double start, double end, double length) {
    return "left:" + number(start / length * 100) + "%;width:" + number((end - start) / length * 100) + "%";
}

void select_item(const Selection& selection, Kind kind, size_t index) {
    auto toggle = [index](const Signal<std::optional<size_t>>& own) {
        own.set(own.peek() == index ? std::nullopt : std::optional<size_t>(index));
    };
    selection.clip.set(std::nullopt);
    if (kind != Kind::Zoom) selection.zoom.set(std::nullopt);
    if (kind != Kind::Music) selection.music.set(std::nullopt);
    if (kind != Kind::Mask) selection.mask.set(std::nullopt);
    toggle(kind == Kind::Zoom ? selection.zoom : kind == Kind::Music ? selection.music : selection.mask);
}

void select_clip(const Selection& selection, Range clip) {
    selection.zoom.set(std::nullopt);
    selection.music.set(std::nullopt);
    selection.mask.set(std::nullopt);
    selection.clip.set(clip);
}

TimelineRowsProps timeline_rows_props(const Doc& doc, const Selection& selection) {
    const Project& p = doc.project.read();
    return TimelineRowsProps{
        .doc = doc,
        .selection = selection,
        .length = timeline_length(p),
        .cutting = p.blanks.has_value(),
        .cuts = p.blanks ? p.cuts : std::vector<quillora_core::blanks::Cut>{},
        .zooms = p.zooms,
        .music = p.music,
        .masks = p.masks,
        .clips = quillora_core::clips::clips(p.splits, p.duration),
        .removed = p.removed,
        .zoom = selection.zoom.read(),
        .song = selection.music.read(),
        .mask = selection.mask.read(),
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
            cuts.push_back(div(key("cut-" + std::to_string(i) + "-" + number(c.start)), cls(c.keep ? "cut kept" : "cut"),
                               inline_style(placement(c.start, c.end, length)),
                               title(c.keep ? "Kept \u2014 click to cut it" : "Cut \u2014 click to keep it"),
                               on_click([doc, i] {
                                   doc.live([i](Project& p) {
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
    for (size_t i = 0; i < props.masks.size(); ++i) {
        const auto& m = props.masks[i];
        spans.push_back(div(key("mask-" + std::to_string(i) + "-" + number(m.start)),
                            cls(props.mask == i ? "mask-span selected" : "mask-span"),
                            inline_style(placement(m.start, m.end, length)), title("Hidden from the video here"),
                            on_click([sel, i] { select_item(sel, Kind::Mask, i); }),
                            m.cover == Cover::Blur ? "Blur" : "Hidden"));
    }

    std::vector<Node> clips;
    for (const auto& range : props.clips) {
        const auto [s, e] = range;
        const bool removed = quillora_core::clips::is_removed(props.removed, s, e);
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

std::vector<Node> stage_masks(const std::vector<quillora_core::mask::Mask>& masks, std::optional<size_t> selected) {
    std::vector<Node> out;
    out.reserve(masks.size());
    for (size_t i = 0; i < masks.size(); ++i) {
        const auto& m = masks[i];
        std::vector<Node> grips;
        for (const char* g : {"nw", "ne", "sw", "se"}) grips.push_back(span(cls(std::string("grip ") + g), data("grip", g)));
        out.push_back(div(cls(std::string("mask ") + (m.cover == Cover::Blur ? "blur" : "solid") +
                              (selected == i ? " selected" : "")),
                          data("index", std::to_string(i)), data("from", number(m.start - 0.2)),
                          data("until", number(m.end + 0.2)),
                          inline_style("left:" + percent(m.x) + ";top:" + percent(m.y) + ";width:" + percent(m.w) +
                                       ";height:" + percent(m.h)),
                          grips));
    }
    return out;
}

}  // namespace quillora::editor
