#pragma once
// The geometry of every output frame: where the card sits, what the camera shows, where the
// cursor and the click ring are. The preview track and the compositor both read it, so the
// preview shows what the export renders.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/result.h"
#include "core/events.h"
#include "core/project.h"

namespace quillora_render {

struct Track;

// A rectangle: output pixels for the card, fractions of the recorded area for the viewport.
struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

struct Shadow {
    float dy = 0;     // downward offset
    float sigma = 0;  // blur size
    float alpha = 0;  // opacity
    bool operator==(const Shadow&) const = default;
};

// The top-left corner of the cursor's box; the arrow's tip lies one box unit in from both edges.
struct Cursor {
    float x = 0, y = 0;
    float height = 0;
    float opacity = 0;
    bool operator==(const Cursor&) const = default;
};

// A click ring around its centre.
struct Ring {
    float x = 0, y = 0;
    float radius = 0;
    float opacity = 0;
    bool operator==(const Ring&) const = default;
};

// One output frame's geometry; lengths in output pixels.
struct Frame {
    std::optional<Shadow> shadow;
    std::optional<Cursor> cursor;
    std::optional<Ring> ring;
    uint32_t width = 0, height = 0;
    Rect content;   // the card the recording is shown in
    Rect viewport;  // the part of the recording shown in the card; w == h
    float radius = 0;  // the card's corner radius
    bool operator==(const Frame&) const = default;
};

// What a frame shows before the card is placed: the camera and, as fractions of the viewport,
// the cursor and the click ring. The card (padding, frame shape, output size) and the cursor's
// size only move and scale these, so an editor can place them again without recomputing them.
struct FrameBasis {
    Rect viewport;  // fractions of the recorded area; w == h
    bool cursor = false;
    float cursor_x = 0, cursor_y = 0;  // in the viewport, 0 … 1
    float opacity = 0;
    bool ring = false;
    float ring_x = 0, ring_y = 0;  // in the viewport, 0 … 1
    float progress = 0;            // of the ring, 0 at the click
    bool operator==(const FrameBasis&) const = default;
};

// After a cut the camera glides this long from where it was before the removed stretch, which
// it takes from just before the earlier range's end.
inline constexpr double transition_secs = 0.3;
inline constexpr double before_cut = 0.000001;

// The cuts' joints the camera glides over: (end of the earlier shown range, start of the later
// one) for each pair of neighbouring ranges.
std::vector<std::pair<double, double>> transitions(const quillora_core::blanks::Timeline& timeline);

// Built once per document state and never changed afterwards.
struct Scene {
    quillora_core::project::Project project;
    std::vector<quillora_core::events::CursorSample> smoothed;
    std::vector<quillora_core::events::Click> clicks;  // ascending time
    std::vector<double> activity;
    // (end of the earlier shown range, start of the later one) for each pair of neighbours.
    std::vector<std::pair<double, double>> transitions;

    static Scene create(quillora_core::project::Project project, const quillora_core::events::EventLog& log);

    // The output's width and height for a requested long side; both even and at least 2.
    std::pair<uint32_t, uint32_t> output_size(uint32_t size) const;
    // The geometry at recording time t, also inside hidden stretches: place(basis(t), ...).
    Frame frame(uint32_t width, uint32_t height, double t) const;
    FrameBasis basis(double t) const;
    // The card in an output of that size.
    Rect card(uint32_t width, uint32_t height) const;
    Frame place(const FrameBasis& basis, uint32_t width, uint32_t height, const Rect& card) const;
    // The preview track; refused for a recording too long to tabulate.
    base::Result<Track> track(uint32_t width, uint32_t height, double fps) const;
};

}  // namespace quillora_render
