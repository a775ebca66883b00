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
    // The geometry at recording time t, also inside hidden stretches.
    Frame frame(uint32_t width, uint32_t height, double t) const;
    // The preview track; refused for a recording too long to tabulate.
    base::Result<Track> track(uint32_t width, uint32_t height, double fps) const;
};

}  // namespace quillora_render
